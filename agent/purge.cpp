// Purge: the engine removes remote pool items, one "purge-file" command per item.
#include "agent/automation/agent.h"
#include "agent/client_paths.h"
#include "agent/engine/commands.h"
#include "agent/engine/communicator_log.h"
#include "agent/files_guard.h"
#include "agent/item_path.h"
#include "agent/pool_item_path.h"
#include "agent/reporting_execution.h"
#include "agent/stored_names.h"
#include "agent/version_choice.h"
#include "agent/version_groups.h"

// Builds and sends one purge-file command. With no stored name the target is the item at
// `client_path` itself, found by `pool_item_path`; with a stored name it is that stored entry
// inside the folder `client_path`, found by `pool_entry_path`. The guard refuses a target made
// only of slashes after normalising, so "", "/" and "/." are refused. It applies only when no
// stored name is given, because a stored name always names one entry.
void CAgent::send_purge(std::u16string_view client_path, std::u16string_view stored_name) {
    // An empty path would name the whole remote pool; so would "/." once normalised.
    if (stored_name.empty() &&
        normalised_item_path(client_path).find_first_not_of(u'/') == std::u16string::npos) {
        throw bf::invalid_command("no item to purge: the path is empty");
    }
    bf::command_purge_file purge;
    purge.filename = stored_name.empty() ? pool_item_path(*this, true, client_path)
                                         : pool_entry_path(*this, true, client_path, stored_name);
    execute_reporting(purge, m_seams);
}

// A nonzero `bFolder` purges the given path as one item with one command. Otherwise the path is
// split into folder and name, and each remote entry of that folder that belongs to the name gets
// its own purge command. A name with no matching entries sends nothing and still returns S_OK.
HRESULT CAgent::PurgeFile(BSTR bstrValue, LONG bFolder) {
    return files_guard([&]() -> HRESULT {
        const std::u16string_view value = com::bstr_view(bstrValue);
        if (bFolder != 0) {
            send_purge(value);
            return S_OK;
        }
        const path_parts parts = split_file_path(value);
        // Every stored copy, version and deletion record of this one file, and nothing of
        // another file whose name only adds ".cdp".
        for (const bf::parameters_file& entry : get_files(parts.folder, true)) {
            if (is_remote_entry_of(entry, parts.name))
                send_purge(parts.folder, entry.filename.str());
        }
        return S_OK;
    });
}

// Finds the one stored entry that holds `version` in the name's remote version group and purges
// only that entry. When the split path has no name part, `stored_name` stays empty and
// `send_purge` purges the folder item itself.
HRESULT CAgent::PurgeRemoteFileVersion(BSTR bstrValue, INT version) {
    return files_guard([&]() -> HRESULT {
        const std::u16string_view value = com::bstr_view(bstrValue);
        COMMUNICATOR_LOG_INFO(m_logger, "Agent", "[Start] Purge Remote File Version ");
        COMMUNICATOR_LOG_INFO(m_logger, "Agent", "File to purge: ", value);
        COMMUNICATOR_LOG_INFO(m_logger, "Agent", "File version: ", version);
        const path_parts parts = split_file_path(value);
        COMMUNICATOR_LOG_INFO(m_logger, "Agent", "File Path: ", parts.folder);
        COMMUNICATOR_LOG_INFO(m_logger, "Agent", "File Name: ", parts.name);
        std::u16string stored_name;
        if (!parts.name.empty()) {
            const version_group group =
                group_of(get_files(parts.folder, true), remote_group_key, parts.name);
            const bf::parameters_file* entry =
                entry_for_version(group, version, true, whole_file::newest_entry);
            // A version not in the group ends the call with an error before any command is sent.
            if (entry == nullptr) return fail_with("Version doesnt exists in repository");
            stored_name = entry->filename.str();
        }
        send_purge(parts.folder, stored_name);
        return S_OK;
    });
}
