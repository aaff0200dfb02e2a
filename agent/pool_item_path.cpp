#include "agent/pool_item_path.h"

#include "agent/automation/agent.h"
#include "agent/client_paths.h"

std::u16string pool_item_path(CAgent& agent, bool remote, std::u16string_view client_path) {
    return pool_path(agent.pool_root(remote), client_path);
}
