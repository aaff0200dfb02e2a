/*
 * Maps client paths into a pool: pool_item_path normalises the client path and places it under the
 * pool root, and pool_entry_path appends a single listed name after checking it.
 */
#include "agent/pool_item_path.h"

#include "agent/automation/agent.h"
#include "agent/client_paths.h"
#include "agent/engine/exceptions.h"
#include "agent/item_path.h"

std::u16string pool_item_path(CAgent& agent, bool remote, std::u16string_view client_path) {
    // One spelling for the guards and the engine: "/data/./a" is "/data/a".
    return pool_path(agent.pool_root(remote), normalised_item_path(client_path));
}

std::u16string pool_entry_path(CAgent& agent, bool remote, std::u16string_view client_folder,
                               std::u16string_view stored_name) {
    // Refusing "..", "." and any "/" keeps the joined path one level inside the listed folder.
    if (stored_name.empty() || stored_name == u"." || stored_name == u".." ||
        stored_name.find(u'/') != std::u16string_view::npos) {
        throw bf::cdp_error("The engine listed an entry without a usable name");
    }
    return join_path(pool_item_path(agent, remote, client_folder), stored_name);
}
