// Restore: every restore is one "replicate" command copying a pool item to a destination.
#include <string>

#include "agent/automation/agent.h"
#include "agent/automation/report_error.h"
#include "agent/client_paths.h"
#include "agent/deleted_files.h"
#include "agent/engine/commands.h"
#include "agent/engine/communicator_log.h"
#include "agent/files_guard.h"
#include "agent/free_destination.h"
#include "agent/pool_item_path.h"
#include "agent/reporting_execution.h"
#include "agent/stored_names.h"
#include "agent/version_choice.h"
#include "agent/version_groups.h"
#include "platform/text/text.h"

namespace {

// The message used when no entry of the file's version group matches the requested version.
constexpr char no_such_version[] = "Version doesnt exists in repository";

// A deletion record is listed as a version but holds nothing: restoring it would write an
// empty file over the destination.
std::string deletion_record_chosen(int version) {
    return "Version " + std::to_string(version) +
           " is the record of the file's deletion, not a copy of it";
}

// Rejects names that are empty, "." or "..", or that hold a "/", so joining one to the destination
// names exactly one entry directly inside it.
bool usable_file_name(std::u16string_view name) {
    return !name.empty() && name != u"." && name != u".." &&
           name.find(u'/') == std::u16string_view::npos;
}

}  // namespace

void CAgent::send_restore(bool remote, std::u16string_view client_path,
                          std::u16string_view stored_name, std::u16string_view destination,
                          bool restoring) {
    // Every restore is a copy replication at priority 9, and execute_reporting throws its failure
    // to the caller. With no stored name the source is the pool item of `client_path` itself; with
    // one, it is that stored entry within it.
    bf::command_replicate replicate;
    replicate.vfs = u"copy";
    replicate.src = stored_name.empty() ? pool_item_path(*this, remote, client_path)
                                        : pool_entry_path(*this, remote, client_path, stored_name);
    replicate.dst = destination;
    replicate.priority = 9;
    // Of the restores here, only RestoreRemoteFile sets the restoring flag.
    if (restoring) replicate.restoring = u"1";
    execute_reporting(replicate, m_seams);
}

HRESULT CAgent::RestoreLocalFile(BSTR bstrFileToRestore, BSTR bstrRestoreDestination) {
    // Only bf::cdp_error is caught here; it is reported, logged and turned into E_FAIL. Anything
    // else thrown is left to files_guard.
    return files_guard([&]() -> HRESULT {
        COMMUNICATOR_LOG_DEBUG(m_logger, "Agent", "Starting: Restore Local File");
        HRESULT result = S_OK;
        try {
            send_restore(false, com::bstr_view(bstrFileToRestore), {},
                         com::bstr_view(bstrRestoreDestination), false);
            COMMUNICATOR_LOG_DEBUG(m_logger, "Agent", "Successful: Restore Local File");
        } catch (const bf::cdp_error& e) {
            report_error(e.what());
            COMMUNICATOR_LOG_ERROR(m_logger, "Agent", "Failed: Restore Local File");
            COMMUNICATOR_LOG_ERROR(m_logger, "Agent", e.what());
            result = E_FAIL;
        }
        COMMUNICATOR_LOG_DEBUG(m_logger, "Agent", "End: Restore Local File");
        return result;
    });
}

HRESULT CAgent::RestoreRemoteFile(BSTR bstrFileToRestore, BSTR bstrRestoreDestination) {
    return files_guard([&]() -> HRESULT {
        // Unlike the local restore, errors are not caught here, and the whole pool item of the
        // path is copied with the restoring flag set.
        send_restore(true, com::bstr_view(bstrFileToRestore), {},
                     com::bstr_view(bstrRestoreDestination), true);
        return S_OK;
    });
}

HRESULT CAgent::RestoreLocalFileVersion(BSTR bstrFileToRestore, BSTR bstrRestoreDestination,
                                        INT nVersion) {
    return files_guard([&]() -> HRESULT {
        // Any positive version is refused before the local listing is read.
        if (nVersion > 0) {
            return fail_with("Local repository does not support restoration of deleted files");
        }
        // A path with no file name part leaves `stored_name` empty, so the folder's pool item is
        // restored whole.
        const path_parts parts = split_file_path(com::bstr_view(bstrFileToRestore));
        std::u16string stored_name;
        if (!parts.name.empty()) {
            // The file's versions are gathered from the local listing of its folder under the
            // local grouping key. The entry for nVersion is then picked from them.
            const version_group group =
                group_of(get_files(parts.folder, false), local_group_key, parts.name);
            const bf::parameters_file* entry =
                entry_for_version(group, nVersion, false, whole_file::newest_copy);
            // A missing version and a deletion record both end the call through fail_with, before
            // anything is sent to the engine.
            if (entry == nullptr) return fail_with(no_such_version);
            if (is_deletion_record(entry->filename)) {
                return fail_with(deletion_record_chosen(nVersion).c_str());
            }
            stored_name = entry->filename.str();
        }
        send_restore(false, parts.folder, stored_name, com::bstr_view(bstrRestoreDestination),
                     false);
        return S_OK;
    });
}

HRESULT CAgent::RestoreRemoteFileVersion(BSTR bstrFileToRestore, BSTR bstrRestoreDestination,
                                         INT nVersion) {
    return files_guard([&]() -> HRESULT {
        const std::u16string_view file = com::bstr_view(bstrFileToRestore);
        const std::u16string_view destination = com::bstr_view(bstrRestoreDestination);
        COMMUNICATOR_LOG_DEBUG(m_logger, "Agent", "[Start] Restore Remote File Version ");
        COMMUNICATOR_LOG_DEBUG(m_logger, "Agent", "File to restore: ", file);
        COMMUNICATOR_LOG_DEBUG(m_logger, "Agent", "File restoredestination : ", destination);
        COMMUNICATOR_LOG_DEBUG(m_logger, "Agent", "File version :", nVersion);
        const path_parts parts = split_file_path(file);
        COMMUNICATOR_LOG_DEBUG(m_logger, "Agent", "File Path: ", parts.folder);
        COMMUNICATOR_LOG_DEBUG(m_logger, "Agent", "File Name :", parts.name);
        std::u16string stored_name;
        if (!parts.name.empty()) {
            const std::vector<bf::parameters_file> entries = get_files(parts.folder, true);
            // The per-entry trace, with the stripped name worked out for each entry, is built only
            // when debug logging is on.
            if (m_logger->isDebugEnabled()) {
                for (const bf::parameters_file& e : entries) {
                    COMMUNICATOR_LOG_DEBUG(m_logger, "Agent", "[Processing File] Original Filename:",
                                           e.filename, " :: Timestamp:", e.mtime,
                                           " :: Stripped Name: ",
                                           strip_version_suffix(e.filename, e.mtime));
                }
            }
            // The same choice as the local version restore, but over the remote listing with the
            // remote grouping key. Positive versions are not refused here.
            const version_group group = group_of(entries, remote_group_key, parts.name);
            const bf::parameters_file* entry =
                entry_for_version(group, nVersion, true, whole_file::newest_copy);
            if (entry == nullptr) return fail_with(no_such_version);
            if (is_deletion_record(entry->filename)) {
                return fail_with(deletion_record_chosen(nVersion).c_str());
            }
            stored_name = entry->filename.str();
        }
        send_restore(true, parts.folder, stored_name, destination, false);
        return S_OK;
    });
}

HRESULT CAgent::RestoreDeletedFiles(BSTR bstrDirectory, BSTR bstrRestoreDestination) {
    return files_guard([&]() -> HRESULT {
        answer_engine_prompts();
        const std::u16string directory(com::bstr_view(bstrDirectory));
        const std::u16string_view destination = com::bstr_view(bstrRestoreDestination);
        const std::vector<bf::parameters_file> entries = get_files(directory, true);
        // Each deleted file carries its name and its stored copy, which is null when none remains.
        const std::vector<deleted_file> files = deleted_files(entries);

        // Failures are counted and reported per file, so one bad file does not stop the rest. Only
        // the last message is kept for the summary.
        int failed = 0;
        std::string last_failure;
        for (const deleted_file& file : files) {
            // The target is named after the deleted file's name, not its stored name.
            const std::u16string target = join_path(destination, file.name);
            std::string failure;
            try {
                if (file.copy == nullptr) {
                    failure = "No stored copy of " + platform::text::utf16_to_utf8(file.name) +
                              " is left";
                } else if (!usable_file_name(file.name)) {
                    failure = "The stored name " +
                              platform::text::utf16_to_utf8(file.copy->filename) +
                              " gives no file name to restore to";
                } else {
                    // Never over what is there: a file made again, or one of the user's.
                    failure = destination_taken(target);
                    // destination_taken returns an empty text when the target is free, or the
                    // reason it is not.
                    if (failure.empty()) {
                        send_restore(true, directory, file.copy->filename.str(), target, false);
                        // continue skips the failure count below; every other path through the
                        // body reaches it.
                        continue;
                    }
                }
            } catch (const bf::cdp_error& e) {
                failure = e.what();
            } catch (const bf::cdp_html_page_error& e) {
                failure = e.what();
            } catch (const bf::invalid_command& e) {
                failure = e.what();
            }
            ++failed;
            report_error(failure);
            last_failure = std::move(failure);
        }
        // With no deleted files, or all of them restored, the call succeeds.
        if (failed == 0) return S_OK;
        // Example: 2 failures out of 5 give "2 of 5 deleted files could not be restored; last
        // error: " followed by the last message.
        return fail_with((std::to_string(failed) + " of " + std::to_string(files.size()) +
                          " deleted files could not be restored; last error: " + last_failure)
                             .c_str());
    });
}
