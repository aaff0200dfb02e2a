// The roots of the two pools, from the object or else from the engine.
#include "agent/automation/agent.h"
#include "agent/engine/exceptions.h"

std::u16string CAgent::pool_root(bool remote) {
    if (remote && !m_server_address.empty()) return m_server_address;
    std::u16string& known = remote ? m_remote_pool_root : m_local_backup_location;
    if (known.empty()) {
        // Nothing changed the configuration through this object: the engine keeps the
        // roots across restarts of the host and of the agent's callers.
        const std::u16string_view action_name = remote ? u"Group1Remote" : u"Group1Local";
        for (const bf::parameters_action& action : fetch_database().actions) {
            // The later one wins, as in a refresh.
            if (action.name == action_name) known = action.replicate_dst;
        }
    }
    if (known.empty()) {
        throw bf::cdp_error(remote ? "No remote backup location is set"
                                   : "The local backup location is not known yet");
    }
    return known;
}
