// The engine's remote half when the remote pool is a folder: copies from the local
// pool, versions and deletion records written with the same durability as local ones.
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "backupengine/backup_engine.h"
#include "backupengine/client_files.h"
#include "backupengine/long_name_form.h"
#include "backupengine/pool_naming.h"
#include "backupengine/retain_pruning.h"
#include "backupengine/temporary_journal.h"

namespace backupengine {

namespace {
// "/a/b" gives "/a"; a path directly under the root such as "/x", or one without any slash, gives
// "/".
std::string parent_folder(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}
}  // namespace

// Mirrors one client file's local-pool copy into the folder pool. Both pool roots must be ready,
// and the target's parent folder must stay inside the real remote root. A missing local copy whose
// client file is gone too becomes a deletion: the remote copy is retired as a version, and a
// record is written and logged. Otherwise an unchanged stamp ends the work, and a changed one is
// copied to a temporary, committed under pool_names_ and logged.
void backup_engine::replicate_remotely(const std::string& client, const settings& s) {
    std::string local_copy = pool_path(s.local_root, client);
    std::string stored = pool_path(s.remote_root, client);
    // The local pool is read and the remote one written: both must be the engine's.
    if (!pool_takes_copy(remote_, s, s.local_root, client, stored, s.remote_retain) ||
        !pool_takes_copy(remote_, s, s.remote_root, client, stored, s.remote_retain))
        return;
    // thread_local gives each replicating thread its own confinement object, so concurrent calls
    // never share it.
    thread_local folder_confinement confinement;
    if (!confinement.allows(s.real_remote_root, parent_folder(stored))) {
        copy_failed(remote_, client, stored, "the pool folder leads out of the pool", 0,
                    s.remote_retain);
        return;
    }
    struct stat source {};
    // open_regular_file fills source with the local copy's stat; a negative fd leaves the reason
    // in errno.
    int fd = open_regular_file(local_copy, source);
    if (fd < 0) {
        // Only a file gone from the client too is a deletion; otherwise the local
        // copy is on its way.
        if ((errno != ENOENT && errno != ENOTDIR) || !client_entry_gone(s.root_of(client), client))
            return;
        std::string version, record;
        std::vector<removed_file> removed;
        {
            // Taken shared: other shared holders can rename at the same time, while an exclusive
            // holder is kept out.
            std::shared_lock lock(pool_names_);
            struct stat current {};
            // Without a regular remote copy there is nothing to retire, so the file is only marked
            // done.
            if (::lstat(stored.c_str(), &current) != 0 || !S_ISREG(current.st_mode)) {
                remote_.mark(client, false);
                return;
            }
            version = retire_current_copy(stored);
            if (version.empty()) {
                copy_failed(remote_, client, stored,
                            "cannot keep the deleted file's copy as a version", 0, s.remote_retain);
                return;
            }
            // The record's time is kept later than the copy's mtime: a copy stamped 1000000200 and
            // a clock reading 1000000100 give a record at 1000000201.
            std::int64_t deleted_at =
                std::max<std::int64_t>(std::time(nullptr), current.st_mtim.tv_sec + 1);
            record = write_deletion_record(stored, deleted_at);
            removed = prune_versions(stored, s.remote_keep);
        }
        remote_.mark(client, false);
        // The log names the deletion record, or the retired version when no record path came back.
        log_.append({"SUCCESS", "Unlink", client, record.empty() ? version : record,
                     s.remote_retain, 0, 0, unlink_priority});
        log_removed(removed, client, s.remote_retain);
        return;
    }
    struct stat existing {};
    // Matching stamps mean the remote copy is already current; the descriptor is closed and the
    // file marked done without copying.
    if (::lstat(stored.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        same_content_stamp(source, existing)) {
        ::close(fd);
        remote_.mark(client, true);
        return;
    }
    {
        // Progress fields are set under remote_.mutex, so readers of the queue state see a
        // consistent source, size and action.
        std::lock_guard lock(remote_.mutex);
        remote_.current_source = client;
        remote_.current_size = source.st_size;
        remote_.current_action = "Copy";
    }
    auto started = std::chrono::steady_clock::now();
    std::string error;
    copy_failure failure = copy_failure::none;
    copy_control control = control_for(remote_, &settings::remote_kbs);
    control.retire_files_in_the_way = true;
    control.make_folders_below = s.remote_root;
    auto temporary = write_temporary_copy(fd, source, stored, control, error, true, &failure);
    ::close(fd);
    if (!temporary) {
        // A source that changed while being copied is queued again, a stopped copy is left
        // silently, and any other failure is logged.
        if (failure == copy_failure::changed)
            remote_.queue.push(client, source.st_size);
        else if (failure != copy_failure::stopped)
            copy_failed(remote_, client, stored, error, source.st_size, s.remote_retain);
        return;
    }
    if (!record_long_names(s.remote_root, client, error)) {
        ::unlink(temporary->c_str());
        temporary_journal::gone(*temporary);
        copy_failed(remote_, client, stored, error, source.st_size, s.remote_retain);
        return;
    }
    commit_result result;
    std::vector<removed_file> removed;
    {
        std::shared_lock lock(pool_names_);
        // A deletion record older than this copy stays: it tells when the file was gone.
        result = commit_copy(*temporary, stored, true);
        // Pruning runs only when the commit made a version, still inside the lock so names do not
        // shift meanwhile.
        if (!result.version.empty()) removed = prune_versions(stored, s.remote_keep);
    }
    if (!result.committed) {
        copy_failed(remote_, client, stored, result.error, source.st_size, s.remote_retain);
        return;
    }
    // A superseded file goes into the removed list so that log_removed reports it with the pruned
    // versions.
    if (!result.superseded.empty()) removed.push_back({result.superseded, result.superseded_size});
    // Elapsed time runs from before the copy started, so it covers both copying and committing.
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    log_.append({"SUCCESS", "Copy", client, stored, s.remote_retain, source.st_size,
                 elapsed.count(), remote_copy_priority});
    log_removed(removed, client, s.remote_retain);
    remote_.mark(client, true);
}

}  // namespace backupengine
