// File listings and protection status of the two pools. Nothing here changes a pool.
#include "agent/automation/agent.h"
#include "agent/client_paths.h"
#include "agent/engine/communicator_log.h"
#include "agent/file_modification_time.h"
#include "agent/files_guard.h"
#include "agent/listing_rows.h"
#include "agent/stored_names.h"
#include "agent/text_out.h"
#include "agent/version_groups.h"

namespace {

// The file's time on disk, read once and only when a stored copy matched.
class disk_time {
  public:
    // Holds only a view, so the string behind `path` must outlive the object; here that is the
    // call's BSTR.
    explicit disk_time(std::u16string_view path) : path_(path) {}
    std::int64_t get() {
        // Reading lazily means a file with no matching stored copy is never looked up on disk, and
        // one with several copies is looked up once.
        if (!read_) {
            value_ = file_modification_time(path_);
            read_ = true;
        }
        return value_;
    }

  private:
    std::u16string_view path_;
    bool read_ = false;
    std::int64_t value_ = 0;
};

}  // namespace

HRESULT CAgent::GetLocalDirectoryListingString(BSTR bstrDirectory, BSTR* pbstrFileList) {
    return files_guard([&]() -> HRESULT {
        // A null output pointer returns E_POINTER before any pool is read.
        if (pbstrFileList == nullptr) return E_POINTER;
        // The false argument reads the local pool; group_versions gathers each file's versions
        // under its local key before the listing text is built.
        const version_groups groups =
            group_versions(get_files(std::u16string(com::bstr_view(bstrDirectory)), false),
                           local_group_key);
        return return_text(local_listing_text(groups), pbstrFileList);
    });
}

HRESULT CAgent::GetRemoteDirectoryListingString(BSTR bstrDirectory, BSTR* pbstrFileList) {
    return files_guard([&]() -> HRESULT {
        if (pbstrFileList == nullptr) return E_POINTER;
        // Engine prompts are answered before the remote pool is queried.
        answer_engine_prompts();
        const std::u16string directory(com::bstr_view(bstrDirectory));
        COMMUNICATOR_LOG_DEBUG(m_logger, "Agent",
                               "Getting Remote Directory Listing string for directory: ",
                               directory);
        const version_groups groups = group_versions(get_files(directory, true), remote_group_key);
        return return_text(remote_listing_text(groups), pbstrFileList);
    });
}

HRESULT CAgent::GetFileStatusLocal(BSTR bstrFile, INT* status) {
    // Status is 0 without a stored copy, 1 when only older copies exist, and 2 once a copy is at
    // least as new as the file on disk. For example, with a disk time of 100 and copies at 90 and
    // 120, the result goes 1 then 2 and the loop stops.
    return files_guard([&]() -> HRESULT {
        if (status == nullptr) return E_POINTER;
        *status = 0;
        const std::u16string_view file = com::bstr_view(bstrFile);
        const path_parts parts = split_file_path(file);
        disk_time on_disk(file);
        for (const bf::parameters_file& entry : get_files(parts.folder, false)) {
            if (local_group_key(entry) != parts.name) continue;
            *status = 1;
            if (entry.mtime >= on_disk.get()) {
                *status = 2;
                break;
            }
        }
        return S_OK;
    });
}

HRESULT CAgent::GetFileStatusRemote(BSTR bstrFile, INT* status) {
    // As in the local check, with 3 for a deletion record; that test comes after the time
    // comparison, so a deletion record at least as new as the file gives 2. An older copy that is
    // not a deletion record leaves 1 and the loop goes on.
    return files_guard([&]() -> HRESULT {
        if (status == nullptr) return E_POINTER;
        *status = 0;
        const std::u16string_view file = com::bstr_view(bstrFile);
        const path_parts parts = split_file_path(file);
        disk_time on_disk(file);
        for (const bf::parameters_file& entry : get_files(parts.folder, true)) {
            // Replies are read as UTF-8, so a name is compared as it is: undoing UTF-8
            // pairs again would take "Ã©t" for "ét".
            if (remote_client_name(entry) != parts.name) continue;
            *status = 1;
            if (entry.mtime >= on_disk.get()) {
                *status = 2;
                break;
            }
            if (is_deletion_record(entry.filename)) {
                *status = 3;
                break;
            }
        }
        return S_OK;
    });
}

HRESULT CAgent::GetDirectoryStatusLocal(BSTR bstrDirectory, INT* status) {
    // Any entry in the parent folder whose local key equals the directory's name sets 1. The loop
    // does not stop at a match, and the result is logged.
    return files_guard([&]() -> HRESULT {
        if (status == nullptr) return E_POINTER;
        *status = 0;
        const std::u16string_view directory = com::bstr_view(bstrDirectory);
        COMMUNICATOR_LOG_DEBUG(m_logger, "Agent", "Get Status of Local Directory: ", directory);
        const path_parts parts = split_directory_path(directory);
        for (const bf::parameters_file& entry : get_files(parts.folder, false)) {
            if (local_group_key(entry) == parts.name) *status = 1;
        }
        COMMUNICATOR_LOG_DEBUG(m_logger, "Agent", "Returning Get Status of Local Directory:",
                               directory, "as", *status);
        return S_OK;
    });
}

HRESULT CAgent::GetDirectoryStatusRemote(BSTR bstrDirectory, INT* status) {
    return files_guard([&]() -> HRESULT {
        if (status == nullptr) return E_POINTER;
        *status = 0;
        const path_parts parts = split_directory_path(com::bstr_view(bstrDirectory));
        for (const bf::parameters_file& entry : get_files(parts.folder, true)) {
            // Unlike the remote file check, the stored name is decoded after its version suffix is
            // stripped, and the first match ends the loop.
            if (decode_stored_name(strip_version_suffix(entry.filename, entry.mtime)) ==
                parts.name) {
                *status = 1;
                break;
            }
        }
        return S_OK;
    });
}
