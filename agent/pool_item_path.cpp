#include "agent/pool_item_path.h"

#include "agent/automation/agent.h"
#include "agent/client_paths.h"
#include "agent/item_path.h"

std::u16string pool_item_path(CAgent& agent, bool remote, std::u16string_view client_path) {
    // One spelling for the guards and the engine: "/data/./a" is "/data/a".
    return pool_path(agent.pool_root(remote), normalised_item_path(client_path));
}
