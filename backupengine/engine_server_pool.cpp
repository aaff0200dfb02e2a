// The engine's remote half when the remote pool is on a server: replication through
// the server pool, and the commands that name it (dir, replicate, purge-file,
// test-target).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "backupengine/backup_engine.h"
#include "backupengine/client_files.h"
#include "backupengine/diagnostic_log.h"
#include "backupengine/pool_naming.h"
#include "backupengine/reply_element.h"
#include "backupengine/stored_name_encoding.h"
#include "backupengine/temporary_journal.h"

namespace backupengine {

namespace {
// "home/u/~~a-~46P.doc" back to "/home/u/a-FP.doc".
std::string client_of_relative(const std::string& relative) {
    // Splits the path on '/' and decodes each segment, putting a '/' before each one, so
    // "home/u/x" becomes "/home" + "/u" + "/" + decoded "x". The loop runs while start is at most
    // the size, so the last segment (which has no slash after it) is still taken. Empty segments
    // from doubled, leading or trailing slashes are skipped, and an empty input gives an empty
    // string.
    std::string client;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        if (slash > start)
            client += "/" + decode_stored_name(relative.substr(start, slash - start));
        start = slash + 1;
    }
    return client;
}

std::string parent_folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    // A path with no slash, or whose only slash is the first character, has "/" as its parent:
    // "/a" and "a" both give "/", while "/a/b" gives "/a".
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// A failure the server's words do not explain may still be the server gone.
bool server_still_answers(server_pool& pool) {
    // Only remote_failure is caught here, so any other exception from the probe still reaches the
    // caller.
    try {
        pool.store().probe();
        return true;
    } catch (const remote_failure&) {
        return false;
    }
}

// Compares the modification time to the nanosecond, together with the size. A pool's names keep
// only whole seconds, so only a stamp this process recorded can tell two versions apart within one
// second.
bool same_stamp(const struct timespec& a, std::int64_t a_size, const struct stat& b) {
    return a.tv_sec == b.st_mtim.tv_sec && a.tv_nsec == b.st_mtim.tv_nsec && a_size == b.st_size;
}
}  // namespace

// Looks up the credentials by the remote root; if none are found, the user and password keep their
// defaults. A pass phrase is filled in only for an encrypted pool, taken from the first stored
// password whose key starts with "replication_".
server_settings backup_engine::server_settings_of(const settings& s) {
    server_settings server;
    server.destination = s.remote_root;
    if (auto entry = passwords_.find(credentials_id(s.remote_root))) {
        server.user = entry->username;
        server.password = entry->password;
    }
    server.encrypted = s.encrypted;
    if (s.encrypted)
        if (auto phrase = passwords_.first_with_prefix("replication_"))
            server.pass_phrase = phrase->password;
    return server;
}

std::shared_ptr<server_pool> backup_engine::server_pool_of(const settings& s,
                                                           std::string& problem) {
    return server_->pool(server_settings_of(s), problem);
}

// With a root of "/srv/pool", the root itself gives "", "/srv/pool/a/b/" gives "a/b" (trailing
// slashes are dropped), and "/srv/poolx/a" gives nullopt because the character after the root must
// be '/'. Settings whose remote pool is not on a server always give nullopt.
std::optional<std::string> backup_engine::server_relative(const settings& s,
                                                          const std::string& path) {
    if (!s.remote_on_server) return std::nullopt;
    if (path == s.remote_root) return std::string();
    if (path.size() <= s.remote_root.size() + 1 ||
        path.compare(0, s.remote_root.size(), s.remote_root) != 0 ||
        path[s.remote_root.size()] != '/')
        return std::nullopt;
    std::string relative = path.substr(s.remote_root.size() + 1);
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    return relative;
}

// The size is passed on to the queue with the item; callers pass 0 for a deletion or for a pool
// that could not be opened, since no size is known then.
void backup_engine::wait_for_server(const std::string& client, std::int64_t size,
                                    const std::string& problem) {
    // Only a transfer that failed says something new: a pool not open yet is tried
    // again on its own schedule, which this must not keep putting off.
    if (!problem.empty()) server_->failed(problem);
    // Pending until the server is back: tried again shortly, never dropped.
    remote_.queue.push_at(client, size, work_queue::clock::now() + std::chrono::seconds(2));
}

// Opens the server pool and the item's copy in the local pool. A missing copy is handled as a
// deletion on the server. A copy that is present is pinned through a hard link and uploaded with
// put_copy. Afterwards the per-client stamp, the remote mark and the log are brought up to date,
// and a server outage sends the item back to the queue.
void backup_engine::replicate_to_server(const std::string& client, const settings& s) {
    std::string problem;
    auto pool = server_pool_of(s, problem);
    if (!pool) {
        // No pool means the server side is not ready, so the item is requeued rather than dropped.
        // An empty problem is passed so the server is not told of a new failure.
        wait_for_server(client, 0, {});
        return;
    }
    std::string local_copy = pool_path(s.local_root, client);
    struct stat source {};
    int fd = open_regular_file(local_copy, source);
    if (fd < 0) {
        // A failed open counts as a deletion only when the copy is missing (ENOENT or ENOTDIR) and
        // client_entry_gone confirms it for this client. Any other failure, or a client entry
        // still present, leaves the server untouched and the item unqueued.
        if ((errno != ENOENT && errno != ENOTDIR) || !client_entry_gone(s.root_of(client), client))
            return;
        try {
            // The deletion is recorded with the current wall-clock time and the keep setting,
            // which decides which older versions the change removes.
            auto change = pool->record_deletion(client, std::time(nullptr), s.remote_keep);
            remote_.mark(client, false);
            {
                // The stamp is forgotten so a later copy under the same client name is not
                // compared with the deleted file's stamp.
                std::lock_guard lock(server_stamps_mutex_);
                server_stamps_.erase(client);
            }
            // An unchanged pool writes no log line and leaves the usage figure as it is.
            if (!change.changed) return;
            server_usage_stale_ = true;
            // One Unlink line for the stored name the change reports, then one for each older
            // version it removed.
            log_.append({"SUCCESS", "Unlink", client, s.remote_root + "/" + change.stored,
                         s.remote_retain, 0, 0, unlink_priority});
            for (const auto& removed : change.removed)
                log_.append({"SUCCESS", "Unlink", client, s.remote_root + "/" + removed,
                             s.remote_retain, 0, 0, unlink_priority});
        } catch (const remote_failure& failure) {
            wait_for_server(client, 0, "cannot reach " + s.remote_root + ": " + failure.what());
        }
        return;
    }
    // rclone reads the copy by name: a link to this very file keeps its content while
    // the local pool moves on.
    std::string pinned = parent_folder_of(local_copy) + "/" + temporary_name();
    // The name is journaled before the link exists, and it is marked gone on every path that
    // removes the link.
    temporary_journal::created(pinned);
    // Linking through /proc/self/fd with AT_SYMLINK_FOLLOW links the inode that was opened, not
    // whatever name local_copy points at by now.
    std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd);
    bool linked =
        ::linkat(AT_FDCWD, by_descriptor.c_str(), AT_FDCWD, pinned.c_str(), AT_SYMLINK_FOLLOW) == 0;
    ::close(fd);
    // Without the pinned link there is nothing stable to upload, so this counts as a failure of
    // the item rather than of the server.
    if (!linked) {
        temporary_journal::gone(pinned);
        copy_failed(remote_, client, s.remote_root, "cannot read the local copy", source.st_size,
                    s.remote_retain);
        return;
    }
    {
        // These progress fields are shared with readers of the remote queue's status, so they are
        // set under its mutex.
        std::lock_guard lock(remote_.mutex);
        remote_.current_source = client;
        remote_.current_size = source.st_size;
        remote_.current_action = "Copy";
    }
    // Names keep whole seconds: what this run put there tells a change within one.
    bool changed_within_second = false;
    {
        std::lock_guard lock(server_stamps_mutex_);
        // Stays false when this process holds no stamp for the client. Example: a stamp of 100.2 s
        // and 5 bytes against a file now at 100.7 s and 5 bytes has the same whole second, yet
        // same_stamp fails, so the flag is true.
        if (auto known = server_stamps_.find(client); known != server_stamps_.end())
            changed_within_second = !same_stamp(known->second.first, known->second.second, source);
    }
    auto started = std::chrono::steady_clock::now();
    try {
        // The pool is given only whole seconds and the size. The within-second flag is what
        // carries the finer difference.
        auto change = pool->put_copy(client, pinned, {source.st_mtim.tv_sec, source.st_size},
                                     s.remote_keep, changed_within_second);
        ::unlink(pinned.c_str());
        temporary_journal::gone(pinned);
        {
            std::lock_guard lock(server_stamps_mutex_);
            // The stamp is recorded only after a successful upload, so server_copy_matches can
            // trust it to the nanosecond.
            server_stamps_[client] = {source.st_mtim, source.st_size};
        }
        remote_.mark(client, true);
        if (!change.changed) return;
        server_usage_stale_ = true;
        // The elapsed time covers put_copy alone, not the opening and linking done before it.
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        log_.append({"SUCCESS", "Copy", client, s.remote_root + "/" + change.stored,
                     s.remote_retain, source.st_size, elapsed.count(), remote_copy_priority});
        for (const auto& removed : change.removed)
            log_.append({"SUCCESS", "Unlink", client, s.remote_root + "/" + removed,
                         s.remote_retain, 0, 0, unlink_priority});
    } catch (const remote_failure& failure) {
        ::unlink(pinned.c_str());
        temporary_journal::gone(pinned);
        // Unreachable and credential problems, or any failure after which the probe also fails,
        // are treated as the server being away, and the item is requeued with its size. Only a
        // failure while the server still answers counts against the item through copy_failed.
        if (failure.problem() == remote_problem::unreachable ||
            failure.problem() == remote_problem::credentials || !server_still_answers(*pool))
            wait_for_server(client, source.st_size,
                            "cannot reach " + s.remote_root + ": " + failure.what());
        else
            copy_failed(remote_, client, s.remote_root, failure.what(), source.st_size,
                        s.remote_retain);
    }
}

// A stamp recorded by this process is decisive, compared to the nanosecond. Without one, the
// server's current copy is compared in whole seconds and size. A pool that cannot be opened, a
// missing copy or a remote failure all count as no match.
bool backup_engine::server_copy_matches(const std::string& client, const struct stat& local,
                                        const settings& s) {
    {
        std::lock_guard lock(server_stamps_mutex_);
        if (auto known = server_stamps_.find(client); known != server_stamps_.end())
            return same_stamp(known->second.first, known->second.second, local);
    }
    std::string problem;
    auto pool = server_pool_of(s, problem);
    if (!pool) return false;
    try {
        auto current = pool->current(client);
        // Names keep whole seconds: that is as close as a server pool can tell.
        return current && current->mtime == local.st_mtim.tv_sec && current->size == local.st_size;
    } catch (const remote_failure&) {
        return false;
    }
}

// Lists every current copy on the server below the item. Each one whose client path is covered by
// the settings, whose client entry is gone and which has no copy in the local pool is queued, and
// replicate_to_server then records its deletion.
void backup_engine::scan_server_for_deletions(const std::string& item, const settings& s) {
    std::string problem;
    auto pool = server_pool_of(s, problem);
    if (!pool) return;
    std::string relative = server_pool::relative_of(item);
    std::vector<std::pair<std::string, server_pool::item>> copies;
    try {
        copies = pool->current_copies_below(relative);
    } catch (const remote_failure&) {
        return;  // a file, or not there: nothing below it
    }
    for (const auto& [below, stored] : copies) {
        // With relative "home/u" and below "~~a", this gives "/home/u/" followed by the decoded
        // name. An empty relative only adds an empty segment, which the decoder skips.
        std::string client = client_of_relative(relative + "/" + below);
        struct stat info {};
        if (!client.empty() && s.copies(client) && client_entry_gone(s.root_of(client), client) &&
            ::lstat(pool_path(s.local_root, client).c_str(), &info) != 0)
            remote_.queue.push(client);
    }
}

std::string backup_engine::server_dir(const std::string& directory, const std::string& relative,
                                      const settings& s) {
    std::string problem;
    auto pool = server_pool_of(s, problem);
    // A pool that will not open is reported as is. Only a failed listing is also reported to the
    // server through failed.
    if (!pool) return error_reply(result_target_unusable, "Remote: " + problem);
    try {
        return dir_reply(directory, pool->listing(relative));
    } catch (const remote_failure& failure) {
        server_->failed(failure.what());
        return error_reply(result_target_unusable, std::string("Remote: ") + failure.what());
    }
}

// Resolves the item and builds the whole work list and byte total before writing anything, so the
// restore progress starts with its full size. Each item is then fetched into a temporary beside
// its destination, given its stored modification time, synced, and committed over the destination.
// The first error becomes the command's failure, and every item is logged either way.
std::string backup_engine::restore_from_server(
    const std::string& relative, const std::string& destination, const settings& s,
    const std::function<bool(const std::string&)>& inside_engine) {
    std::string problem;
    auto pool = server_pool_of(s, problem);
    if (!pool) return error_reply(result_target_unusable, "Remote: " + problem);
    struct work_item {
        std::string stored, to;
        std::int64_t mtime, size;
    };
    std::vector<work_item> work;
    std::int64_t total = 0;
    try {
        auto found = pool->resolve(relative);
        if (found.kind == server_pool::item_kind::none)
            return error_reply(result_not_found, "not found: " + s.remote_root + "/" + relative);
        if (found.kind == server_pool::item_kind::file) {
            struct stat target {};
            std::string into = destination;
            // An existing directory as the destination receives the file inside it, named by the
            // decoded last segment. For "home/u/~~a" restored into the folder "/tmp/r", that is
            // "/tmp/r/" plus the decoded "~~a". A relative with no slash uses the whole string,
            // because npos + 1 is 0.
            if (::stat(destination.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
                into = join_path(destination,
                                 client_name_of(relative.substr(relative.rfind('/') + 1)));
            work.push_back({found.stored, into, found.mtime, found.size});
            total = found.size;
        } else {
            // A folder is restored as its current copies: destination "/tmp/r" with below "x/y"
            // goes to "/tmp/r" plus the decoded "/x/y".
            for (const auto& [below, item] : pool->current_copies_below(found.stored)) {
                work.push_back(
                    {item.stored, destination + client_of_relative(below), item.mtime, item.size});
                total += item.size;
            }
        }
    } catch (const remote_failure& failure) {
        return error_reply(result_target_unusable, std::string("Remote: ") + failure.what());
    }
    restore_.begin("Copy", restore_priority, total);
    std::string failure;
    for (const auto& item : work) {
        // Stopping ends the loop before the next item. The stop is reported only if no earlier
        // item failed, and the remaining items get no log lines.
        if (stopping_) {
            if (failure.empty()) failure = "the engine is stopping";
            break;
        }
        {
            std::lock_guard lock(restore_.mutex);
            restore_.source = s.remote_root + "/" + item.stored;
        }
        auto started = std::chrono::steady_clock::now();
        std::string folder = parent_folder_of(item.to);
        std::string error;
        bool ok = false;
        // The folder that would be written to is refused when inside_engine accepts it, so no
        // restore writes into the engine's own area.
        if (inside_engine(folder)) {
            error = "destination leads into the engine: " + item.to;
        } else {
            std::error_code ignored;
            // Errors are ignored here because a folder that is still missing makes the fetch or
            // the commit fail, and that failure is reported.
            std::filesystem::create_directories(folder, ignored);
            // Fetched beside the destination, made durable, then renamed over it.
            std::string temporary = folder + "/" + temporary_name();
            temporary_journal::created(temporary);
            try {
                pool->store().fetch(item.stored, temporary, item.size);
                // The access time is left as it is and the modification time is set to the stored
                // whole second. When the settings cover the destination, the time is set to now
                // instead.
                struct timespec times[2] = {{0, UTIME_OMIT}, {item.mtime, 0}};
                if (s.copies(item.to)) times[1] = {0, UTIME_NOW};
                int fd = ::open(temporary.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
                struct stat fetched {};
                // The item counts as durable only if the temporary opens without following a link,
                // is a regular file of exactly the stored size, takes the times, and syncs. Any
                // step that fails gives the same "cannot write" error.
                bool durable = fd >= 0 && ::fstat(fd, &fetched) == 0 && S_ISREG(fetched.st_mode) &&
                               fetched.st_size == item.size && ::futimens(fd, times) == 0 &&
                               ::fsync(fd) == 0;
                if (fd >= 0) ::close(fd);
                if (!durable) {
                    error = "cannot write " + item.to;
                } else {
                    commit_result result = commit_copy(temporary, item.to, false);
                    ok = result.committed;
                    if (!ok) error = "cannot write " + item.to + ": " + result.error;
                }
            } catch (const remote_failure& remote) {
                error = std::string("Remote: ") + remote.what();
            }
            // On success commit_copy has already moved the temporary to its destination, so only a
            // failed item still has a temporary to remove.
            if (!ok) {
                ::unlink(temporary.c_str());
                temporary_journal::gone(temporary);
            }
        }
        {
            std::lock_guard lock(restore_.mutex);
            // Progress advances for failed items too, so the done count reaches the total the
            // restore began with.
            restore_.done += item.size;
        }
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        log_.append({ok ? "SUCCESS" : "FAILED", "Copy", s.remote_root + "/" + item.stored, item.to,
                     "", item.size, elapsed.count(), restore_priority});
        if (!ok && failure.empty()) failure = error;
    }
    return end_restore(failure);
}

std::string backup_engine::purge_on_server(const std::string& relative, const settings& s) {
    // An empty relative names the pool root itself and is refused before the server is contacted.
    if (relative.empty()) return error_reply(result_path_refused, "a whole pool cannot be purged");
    std::string problem;
    auto pool = server_pool_of(s, problem);
    if (!pool) return error_reply(result_target_unusable, "Remote: " + problem);
    try {
        auto found = pool->resolve(relative);
        if (found.kind == server_pool::item_kind::none)
            return error_reply(result_not_found, "not found: " + s.remote_root + "/" + relative);
        // The purge reports a total of one step whether the item is a single file or a whole
        // folder.
        purge_.begin("Unlink", unlink_priority, 1);
        pool->remove(found);
        server_usage_stale_ = true;
        // For a folder this gives the folder's client path, so the mark and the log name the
        // folder.
        std::string client = client_of_relative(relative);
        log_.append({"SUCCESS", "Unlink", client, s.remote_root + "/" + found.stored, "",
                     found.size, 0, unlink_priority});
        remote_.mark(client, false);
        {
            std::lock_guard lock(server_stamps_mutex_);
            // Stamps are keyed by client path, so after a folder is purged the whole map is
            // cleared rather than picking out the entries below it. A single file drops only its
            // own stamp.
            if (found.kind == server_pool::item_kind::folder)
                server_stamps_.clear();
            else
                server_stamps_.erase(client);
        }
        std::lock_guard lock(purge_.mutex);
        purge_.status = "Idle";
        purge_.done = 1;
    } catch (const remote_failure& failure) {
        // The status goes back to Idle on failure as well; done stays as it was.
        std::lock_guard lock(purge_.mutex);
        purge_.status = "Idle";
        return error_reply(result_failed, std::string("purge failed: Remote: ") + failure.what());
    }
    return {};
}

// Refuses nothing (an empty reply) when the pool is not on a server, is not encrypted, the phrase
// is empty, or the phrase equals the stored one. Otherwise the server checks the stored settings
// with only the phrase replaced.
std::string backup_engine::pass_phrase_refusal(const std::string& pass_phrase) {
    auto s = current_settings();
    if (!s->remote_on_server || !s->encrypted || pass_phrase.empty()) return {};
    auto server = server_settings_of(*s);
    if (server.pass_phrase == pass_phrase) return {};
    server.pass_phrase = pass_phrase;
    return server_->pass_phrase_refusal(server);
}

std::string backup_engine::test_server(const settings& s) {
    // An empty reply from the test means success, and the reply then names the tested remote root.
    std::string failure = server_->test(server_settings_of(s));
    if (!failure.empty()) return error_reply(result_target_unusable, failure);
    return reply_element("test-target").add("target", s.remote_root).text();
}

}  // namespace backupengine
