#include "agent/pool_item_path.h"

#include "agent/automation/agent.h"
#include "agent/client_paths.h"
#include "agent/engine/exceptions.h"

std::u16string pool_item_path(const CAgent& agent, bool remote, std::u16string_view client_path) {
    const std::u16string& root = remote ? agent.remote_pool_root() : agent.local_pool_root();
    if (root.empty()) {
        throw bf::cdp_error(remote ? "No remote backup location is set"
                                   : "The local backup location is not known yet");
    }
    return pool_path(root, client_path);
}

std::u16string pool_entry_path(const CAgent& agent, bool remote, std::u16string_view client_folder,
                               std::u16string_view stored_name) {
    if (stored_name.empty() || stored_name == u"." || stored_name == u".." ||
        stored_name.find(u'/') != std::u16string_view::npos) {
        throw bf::cdp_error("The engine listed an entry without a usable name");
    }
    return join_path(pool_item_path(agent, remote, client_folder), stored_name);
}
