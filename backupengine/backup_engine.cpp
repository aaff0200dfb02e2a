/*
 * Keeps a local pool and an optional remote pool (a folder or a server) of copies of the client
 * files that the catalogue's selections protect. The constructor clears temporaries left by an
 * interrupted run, writes the default catalogue on the first start, and builds an immutable
 * settings snapshot that `refresh_settings` later replaces whole under `settings_mutex_`. `start`
 * launches a folder watcher, local and remote worker threads and one scanner thread. Watcher
 * events and scans push client paths onto the local queue. Local workers copy them into
 * temporaries and commit them in groups, then queue each one for the remote workers. `stop` ends
 * the scanner first, then the workers, and only then drops the watcher that both of them use.
 */
#include "backupengine/backup_engine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "backupengine/change_settling.h"
#include "backupengine/client_files.h"
#include "backupengine/client_tree_walk.h"
#include "backupengine/diagnostic_log.h"
#include "backupengine/group_flush.h"
#include "backupengine/long_name_form.h"
#include "backupengine/pool_naming.h"
#include "backupengine/remote_location.h"
#include "backupengine/reply_element.h"
#include "backupengine/daily_schedule.h"
#include "backupengine/retain_pruning.h"
#include "backupengine/temporary_journal.h"

namespace backupengine {

namespace {
// Text with anything after the digits yields the fallback. For example "512" gives 512, while
// "512k" or "" gives `fallback`. Leading blanks are accepted, because `strtol` skips them.
long parse_long(const std::string& text, long fallback) {
    if (text.empty()) return fallback;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    return *end == '\0' ? value : fallback;
}

// With no slash, `npos + 1` wraps to 0 and the whole string comes back. For example "/a/b.txt"
// gives "b.txt", and a trailing slash gives "".
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A top-level path such as "/a" gives "/", and so does a name with no slash at all. "/a/b" gives
// "/a".
std::string parent_folder(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

// Only an absolute remote root counts as usable. A server location or an empty value fails this
// check, so it is never resolved or added to the never-protected folders.
bool backup_engine::settings::remote_usable() const {
    return !remote_root.empty() && remote_root.front() == '/';
}

// Picks the longer, and so the deeper, of the continuous and the scheduled roots. For example, for
// "/home/a/f" with continuous root "/home" and scheduled root "/home/a", the result is "/home/a".
// The result is empty when neither selection covers the path.
std::string backup_engine::settings::root_of(std::string_view path) const {
    std::string root = selection.covers(path) ? selection.root_of(path) : std::string();
    if (scheduled_enabled && scheduled.covers(path)) {
        std::string other = scheduled.root_of(path);
        if (other.size() > root.size()) root = std::move(other);
    }
    return root;
}

// The set changes under `mutex`. The failure record is cleared only after the lock is released, so
// the two locks are never held together.
void backup_engine::queue_state::mark(const std::string& path, bool is_protected) {
    {
        std::lock_guard lock(mutex);
        if (is_protected)
            protected_paths.insert(path);
        else
            protected_paths.erase(path);
    }
    // Protected, or gone and dealt with: either way no longer a failure.
    failed.clear(path);
}

std::size_t backup_engine::queue_state::protected_count() {
    std::lock_guard lock(mutex);
    return protected_paths.size();
}

// Forwards what `failed.note` returns; `copy_failed` writes its log entry and diagnostic only when
// this is true.
bool backup_engine::queue_state::note_failure(const std::string& path, const std::string& reason,
                                              std::int64_t size) {
    return failed.note(path, reason, size);
}

std::size_t backup_engine::queue_state::failed_count() { return failed.count(); }

std::int64_t backup_engine::queue_state::failed_bytes() { return failed.bytes(); }

// Matches by device and inode, so a pool folder reached under another name (a bind mount or a
// link) is still recognised.
bool backup_engine::settings::never_protected(const struct stat& folder) const {
    for (const auto& id : never_ids)
        if (id.device == folder.st_dev && id.inode == folder.st_ino) return true;
    return false;
}

// A path that cannot be resolved is not treated as never-protected. Otherwise it matches when it
// is a never-protected folder or lies below one, compared by resolved path.
bool backup_engine::settings::never_protected(const std::string& path) const {
    auto real = resolved_path(path);
    if (!real) return false;
    for (const auto& folder : real_never)
        if (is_same_or_below(folder, *real)) return true;
    return false;
}

// The comma expression makes the state folder before the database path is handed to the catalogue,
// so the catalogue opens inside a folder that already exists. A failure throws out of the
// constructor.
backup_engine::backup_engine(engine_locations where, engine_options options)
    : where_(std::move(where)),
      options_(options),
      catalogue_((make_state_folder(where_.state.string()), where_.database())),
      log_(where_.replication_log()),
      passwords_(where_.password_file()),
      server_(std::make_unique<server_connection>((where_.state / "remote-work").string())) {
    // Before anything writes a temporary: those of an interrupted run go first.
    if (std::size_t removed = temporary_journal::open_and_sweep(where_.temporaries().string()))
        diagnostic("removed " + std::to_string(removed) + " unfinished files");
    // Pools are made at the first start only: one that goes missing later (a drive
    // not mounted) is not made again in its place.
    bool first_start = catalogue_.empty();
    // An empty catalogue marks the first start. The defaults must be written before
    // `refresh_settings`, because the first snapshot is read from them.
    if (first_start) {
        make_default_pools();
        write_default_configuration();
    }
    refresh_settings();
    // Runs after the snapshot exists, because the pool roots it records come from those settings.
    record_pool_roots(first_start);
}

backup_engine::~backup_engine() { stop(); }

// Turns a failure into an exception carrying the text from `make_private_folder`, so the engine
// cannot be built without its state folder.
void backup_engine::make_state_folder(const std::string& folder) {
    std::string error;
    if (!make_private_folder(folder, error)) throw std::runtime_error(error);
}

// The local action is enabled, while the remote and ChangeJournal actions start disabled. The
// priorities 5 and 3 match the ReplicationThread ids from which `refresh_settings` reads the
// throttles. No "throttle.kbs" is written, so both rates parse to -1, which means unthrottled. The
// Group1 quota limit is 10 × 2^30 bytes. Each retain policy keeps 10 files.
void backup_engine::write_default_configuration() {
    std::string now = std::to_string(std::time(nullptr));
    catalogue_.update("config-set", "",
                      {{"SUB-PRODUCT", "FilePath"},
                       {"KVERSION", "1.0"},
                       {"sysprotect-remote-schedule", "disabled"},
                       {"isDatabaseConfigured", "1"},
                       {"CompressionMethod", "0"},
                       {"EncryptionMethod", "0"}});
    catalogue_.update("action", "Group1Local",
                      {{"name", "Group1Local"},
                       {"type", "replicate"},
                       {"replicate.dst", where_.local_pool().string()},
                       {"replicate.retain", "local"},
                       {"replicate.priority", "5"},
                       {"enabled", "1"}});
    catalogue_.update("action", "Group1Remote",
                      {{"name", "Group1Remote"},
                       {"type", "replicate"},
                       {"replicate.dst", where_.remote_pool().string()},
                       {"replicate.retain", "remote"},
                       {"replicate.priority", "3"},
                       {"enabled", "0"}});
    catalogue_.update("action", "ChangeJournal",
                      {{"name", "ChangeJournal"}, {"type", "replicate"}, {"enabled", "0"}});
    catalogue_.update("action-chain", "Group1",
                      {{"name", "Group1"}, {"chain", "Group1Local,Group1Remote"}});
    catalogue_.update("retain", "local",
                      {{"name", "local"},
                       {"category1duration", "9999d"},
                       {"category1files", "10"},
                       {"category1gap", "1"}});
    catalogue_.update("retain", "remote",
                      {{"name", "remote"},
                       {"category1duration", "9999d"},
                       {"category1files", "10"},
                       {"category1gap", "1"}});
    catalogue_.update("rule", "Group1",
                      {{"name", "Group1"},
                       {"meta.data", ""},
                       {"selBy", "path"},
                       {"quota.name", "LocalPoolMetric"},
                       {"quota.limit", "10737418240"}});
    catalogue_.update("rule", "Group0", {{"name", "Group0"}, {"meta.data", ""}, {"selBy", "path"}});
    catalogue_.update("rule", "ChangeJournal",
                      {{"name", "ChangeJournal"}, {"meta.data", ""}, {"selBy", "path"}});
    catalogue_.update("rule-chain", "Group1", {{"name", "Group1"}, {"chain", "Group1,Group0"}});
    catalogue_.update("rule-bind", "Group1", {{"name", "Group1"}, {"action", "Group1"}});
    catalogue_.update("ReplicationThread", "5", {{"priority", "5"}, {"throttle.nsecs", "0"}});
    catalogue_.update("ReplicationThread", "3", {{"priority", "3"}, {"throttle.nsecs", "0"}});
    for (const char* name :
         {"LocalPoolMetric", "ServerPoolQuota", "ServerPool", "ServerPoolActive"})
        catalogue_.update(
            "metric", name,
            {{"name", name}, {"startTime", now}, {"curBytes", "0"}, {"prevBytes", "0"}});
    catalogue_.update(
        "quicksets", "",
        {{"CDP", "Group1"}, {"scheduled", "ChangeJournal"}, {"exclusions", "Group0"}});
    catalogue_.update("pause", "", {{"activate", "0"}});
}

void backup_engine::refresh_settings() {
    // Serialised, so that a snapshot read before a change cannot replace one read after it.
    std::lock_guard refreshing(refresh_mutex_);
    // The whole snapshot is built apart from the live one and published only at the end, so a
    // reader never sees a half-filled settings object.
    auto fresh = std::make_shared<settings>();
    auto value = [&](std::string_view kind, std::string_view id, std::string_view key) {
        auto object = catalogue_.object(kind, id);
        return object ? object->value_or(key, "") : std::string();
    };
    fresh->local_root = without_trailing_slash(value("action", "Group1Local", "replicate.dst"));
    // A missing or relative destination falls back to the engine's default local pool.
    if (fresh->local_root.empty() || fresh->local_root.front() != '/')
        fresh->local_root = where_.local_pool().string();
    fresh->remote_root = without_trailing_slash(value("action", "Group1Remote", "replicate.dst"));
    {
        std::string ignored;
        // A parse error is ignored. Only a parsed location of a kind other than a folder sends the
        // remote copies to the server.
        auto location = parse_remote_location(fresh->remote_root, ignored);
        fresh->remote_on_server = location && location->kind != remote_kind::folder;
    }
    std::string method = value("config-set", "", "EncryptionMethod");
    // Any non-empty method other than "0" counts as encrypted.
    fresh->encrypted = !method.empty() && method != "0";
    fresh->remote_enabled = value("action", "Group1Remote", "enabled") == "1";
    fresh->remote_paused = value("pause", "", "activate") == "1";
    fresh->local_retain = value("action", "Group1Local", "replicate.retain");
    fresh->remote_retain = value("action", "Group1Remote", "replicate.retain");
    // The retain name comes from each action, and the kept count comes from the retain object of
    // that name.
    fresh->local_keep = kept_versions(value("retain", fresh->local_retain, "category1files"));
    fresh->remote_keep = kept_versions(value("retain", fresh->remote_retain, "category1files"));
    // A missing or non-numeric throttle gives -1 (unlimited). A value of 0 pauses the queue below,
    // and a positive value limits copying to that many KB/s in `control_for`.
    fresh->local_kbs = parse_long(value("ReplicationThread", "5", "throttle.kbs"), -1);
    fresh->remote_kbs = parse_long(value("ReplicationThread", "3", "throttle.kbs"), -1);
    // The state folder and the pools are excluded from both selections. This stops the engine from
    // copying its own pools or database into themselves.
    std::vector<std::string> never = {where_.state.string(), fresh->local_root};
    if (fresh->remote_usable()) never.push_back(fresh->remote_root);
    for (const auto& folder : never) {
        // An unresolvable folder is kept as written. An identity is recorded only when one can be
        // read, so a missing pool is matched by path alone.
        fresh->real_never.push_back(resolved_path(folder).value_or(folder));
        if (auto id = identity_of(folder)) fresh->never_ids.push_back(*id);
    }
    fresh->real_local_root = resolved_path(fresh->local_root).value_or(fresh->local_root);
    if (fresh->remote_usable())
        fresh->real_remote_root = resolved_path(fresh->remote_root).value_or(fresh->remote_root);
    fresh->selection = protection_selection(value("rule", "Group1", "meta.data"),
                                            value("rule", "Group0", "meta.data"), never);
    fresh->scheduled_enabled = value("action", "ChangeJournal", "enabled") == "1";
    fresh->scheduled = protection_selection(value("rule", "ChangeJournal", "meta.data"),
                                            value("rule", "Group0", "meta.data"), never);
    // The server limit is set only for a server remote. Any value that is not positive, including
    // a pause at 0, leaves the transfer itself unlimited there; the pause is applied to the queue
    // instead.
    if (fresh->remote_on_server)
        server_->limit_rate(fresh->remote_kbs > 0 ? fresh->remote_kbs : -1);
    local_.queue.set_paused(fresh->local_kbs == 0);
    remote_.queue.set_paused(fresh->remote_paused || fresh->remote_kbs == 0);
    // Readers that already hold the previous snapshot keep using it until they drop their pointer.
    std::lock_guard lock(settings_mutex_);
    settings_ = std::move(fresh);
}

// Callers hold the returned pointer for a whole operation, so one scan or copy sees consistent
// settings even if a refresh happens meanwhile.
std::shared_ptr<const backup_engine::settings> backup_engine::current_settings() const {
    std::lock_guard lock(settings_mutex_);
    return settings_;
}

void backup_engine::start() {
    // A second call does nothing.
    if (started_) return;
    started_ = true;
    auto s = current_settings();
    // Only in the pools the engine made: a folder in their place may hold a user's
    // file of a temporary's name.
    std::size_t removed = 0;
    // Leftover temporaries are removed only in a pool whose root state is ready.
    if (pool_state(*s, s->local_root) == pool_root_state::ready)
        removed += remove_leftover_temporaries(s->local_root);
    if (s->remote_usable() && pool_state(*s, s->remote_root) == pool_root_state::ready)
        removed += remove_leftover_temporaries(s->remote_root);
    if (removed) diagnostic("removed " + std::to_string(removed) + " unfinished copies");
    watcher_ = std::make_unique<folder_watcher>(folder_watcher::callbacks{
        [this](const std::string& path) {
            // The first callback handles a single changed path. The second asks for a scan of one
            // folder, and the third asks for a full scan.
            if (!current_settings()->selection.covers(path) || skips_name(path)) return;
            struct stat info {};
            // A path that `lstat` cannot find is still queued, with size 0. This lets
            // `start_local_copy` see that it is gone and retire its copy.
            local_.queue.push(path, ::lstat(path.c_str(), &info) == 0 ? info.st_size : 0);
        },
        [this](const std::string& path) {
            request_scan({false, {path}});
        },
        [this] {
            request_scan({true, {}});
        }});
    for (int i = 0; i < options_.local_workers; ++i)
        local_.workers.emplace_back([this] { local_worker(); });
    for (int i = 0; i < options_.remote_workers; ++i)
        remote_.workers.emplace_back([this] { remote_worker(); });
    scanner_ = std::thread([this] { scanner_loop(); });
    // The first full scan is requested only after the scanner thread exists, so it is picked up at
    // once.
    request_scan({true, {}});
}

void backup_engine::stop() {
    // The `exchange` lets only one caller run the shutdown, so the destructor after an explicit
    // `stop` does nothing.
    if (!started_ || stopping_.exchange(true)) return;
    {
        // Notifying under `scan_mutex_` keeps the scanner from missing the wakeup between its
        // predicate check and its wait.
        std::lock_guard lock(scan_mutex_);
        scan_wakeup_.notify_all();
    }
    // Closing the queues releases workers blocked in `pop`. The scanner is joined before the
    // workers because it pushes onto their queues, and the watcher goes last because
    // `watch_folder` uses it during scans.
    local_.queue.close();
    remote_.queue.close();
    if (scanner_.joinable()) scanner_.join();
    for (auto* queue : {&local_, &remote_})
        for (auto& worker : queue->workers) worker.join();
    watcher_.reset();
}

// The outstanding count rises when a scan is asked for and falls only after the scanner has
// handled it. This keeps `local_pending_count` above zero while a scan is still to come.
void backup_engine::request_scan(scan_request request) {
    std::lock_guard lock(scan_mutex_);
    ++scans_outstanding_;
    scan_requests_.push_back(std::move(request));
    scan_wakeup_.notify_all();
}

void backup_engine::scanner_loop() {
    // The first periodic scan is due one interval after the loop starts; `start` has already asked
    // for an immediate full scan.
    auto next_periodic = std::chrono::steady_clock::now() + options_.rescan_interval;
    while (!stopping_) {
        std::vector<scan_request> requests;
        {
            std::unique_lock lock(scan_mutex_);
            scan_wakeup_.wait_until(lock, next_periodic,
                                    [&] { return stopping_ || !scan_requests_.empty(); });
            if (stopping_) return;
            requests.swap(scan_requests_);
            // A timeout with no requests turns into a full scan. It is counted like a requested
            // one, so the decrement below stays balanced.
            if (requests.empty() && std::chrono::steady_clock::now() >= next_periodic) {
                requests.push_back({true, {}});
                ++scans_outstanding_;
            }
        }
        // One full scan covers every folder scan asked for meanwhile.
        bool full = false;
        // For example, with requests {folder A, full, scheduled}, the full scan runs once, folder
        // A is skipped because the full scan covers it, and the scheduled request still runs.
        for (auto& request : requests) full = full || request.full;
        scanning_ = true;
        try {
            // A due scheduled run is only queued here. Because this batch was already swapped out,
            // it runs in the next round.
            request_scheduled_if_due();
            if (full) {
                scan({true, {}});
                next_periodic = std::chrono::steady_clock::now() + options_.rescan_interval;
            }
            for (auto& request : requests)
                if (!full || request.scheduled) scan(request);
        } catch (const std::exception& error) {
            // A busy catalogue or a failing folder: the next periodic scan tries again.
            diagnostic(std::string("scan failed: ") + error.what());
            // After a scan throws, the next periodic scan comes within 5 seconds at most. A
            // non-standard exception is only logged and keeps the usual interval.
            next_periodic = std::min(next_periodic,
                                     std::chrono::steady_clock::now() + std::chrono::seconds(5));
        } catch (...) {
            diagnostic("scan failed");
        }
        scanning_ = false;
        // Subtracts exactly the number of requests taken in this round, including a synthesised
        // full scan.
        scans_outstanding_ -= static_cast<int>(requests.size());
    }
}

void backup_engine::scan(const scan_request& request) {
    auto s = current_settings();
    if (request.scheduled) {
        run_scheduled_backup(*s);
        return;
    }
    if (request.full) {
        // Failures of files no longer protected are no longer pending; the others are
        // tried again, so that one whose file is gone meanwhile is dealt with too.
        for (auto* queue : {&local_, &remote_}) {
            // Remote failures survive only while the remote is active. The failures that remain
            // are queued again with their recorded sizes.
            bool active = queue == &local_ || s->remote_active();
            queue->failed.keep_only(
                [&](const std::string& path) { return active && s->copies(path); });
            for (const auto& item : queue->failed.list()) queue->queue.push(item.path, item.size);
        }
        scan_failures_.keep_only([&](const std::string& path) { return s->copies(path); });
        // What this scan does not find again is no longer a failure.
        scan_failures_.begin_round(
            [&](const std::string& path) { return s->selection.covers(path); });
    }
    // A full scan walks every root of the continuous selection; a folder scan walks only the items
    // it was given.
    const auto& items = request.full ? s->selection.roots() : request.items;
    for (const auto& item : items) {
        if (stopping_) return;
        // The walk can return early when stopping, and in that case `end_round` is not reached.
        scan_item(item, *s, s->selection, true);
    }
    if (request.full) scan_failures_.end_round();
}

// `lastRun` is written before the scheduled scan runs, so a run that fails is not started again
// until the next due time.
void backup_engine::request_scheduled_if_due() {
    auto s = current_settings();
    if (!s->scheduled_enabled || s->scheduled.roots().empty()) return;
    auto schedule = read_schedule(catalogue_);
    if (!scheduled_run_due(std::time(nullptr), schedule.last_run, schedule.minute)) return;
    catalogue_.update("schedule", "", {{"lastRun", std::to_string(std::time(nullptr))}});
    request_scan({false, {}, true});
}

// The failure round is limited to paths that only the scheduled selection covers, so failures
// recorded by continuous scans survive it. Scheduled items are scanned with watching off.
void backup_engine::run_scheduled_backup(const settings& s) {
    if (!s.scheduled_enabled) return;
    scheduled_running_ = true;
    scan_failures_.begin_round([&](const std::string& path) {
        return s.scheduled.covers(path) && !s.selection.covers(path);
    });
    for (const auto& item : s.scheduled.roots()) {
        if (stopping_) break;
        scan_item(item, s, s.scheduled, false);
    }
    if (!stopping_) scan_failures_.end_round();
    scheduled_running_ = false;
}

// Reads each item from its protected root. An item with no root left is only checked for pool
// copies whose client is gone.
void backup_engine::scan_item(const std::string& item, const settings& s,
                              const protection_selection& selection, bool watch) {
    // A protected item reached through a symbolic link may be a pool or lie in one.
    if (has_dot_segment(item) || s.never_protected(item)) return;
    // Read from its protected item down, never through a link below it.
    std::string root = selection.root_of(item);
    struct stat info {};
    client_failure failure;
    if (root.empty()) {
        // Not protected (any more): only its copies are looked after.
    } else if (look_at_client_entry(root, item, info, failure)) {
        // A folder identified by device and inode as a pool or the state folder is not walked,
        // even when its path gives no sign of that.
        if (S_ISDIR(info.st_mode)) {
            if (selection.covers(item) && !s.never_protected(info))
                scan_client_tree(root, item, s, selection, watch);
        } else if (S_ISREG(info.st_mode)) {
            // A protected single file is watched through its parent folder, since the watch is
            // placed on folders.
            if (watch) watch_folder(parent_folder(item));
            scan_failures_.clear(item);
            if (selection.covers(item)) check_client_file(item, info, s);
        } else if (S_ISLNK(info.st_mode) && item == root && selection.covers(item)) {
            struct stat target {};
            bool folder = ::stat(item.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
            scan_failed(item, folder ? "the protected folder is a symbolic link"
                                     : "the protected file is a symbolic link");
        }
    } else if (failure.error != ENOENT && failure.error != ENOTDIR && failure.error != ELOOP &&
               failure.error != EINVAL && selection.covers(item)) {
        // Gone is nothing to name; a protected item that is a link is named by its own scan.
        scan_failed(item, client_failure_reason({failure.error, true}, "item"));
    }
    // Runs in every case, even after an error, so the copies of a client that has gone away are
    // still retired.
    scan_for_deletions(item, s);
}

void backup_engine::scan_client_tree(const std::string& root, const std::string& folder,
                                     const settings& s, const protection_selection& selection,
                                     bool watch) {
    // The callbacks capture the settings and the selection by reference, so the visitor is used
    // only within this call.
    client_tree_visitor visitor;
    visitor.covers = [&](const std::string& path) { return selection.covers(path); };
    visitor.never_walked = [&](const struct stat& info) { return s.never_protected(info); };
    visitor.opened = [&](const std::string& path) {
        if (watch) watch_folder(path);
    };
    visitor.listed = [&](const std::string& path) { scan_failures_.clear(path); };
    visitor.file = [&](const std::string& path, const struct stat& info) {
        check_client_file(path, info, s);
    };
    visitor.unreadable = [&](const std::string& path, const client_failure& failure) {
        scan_failed(path, client_failure_reason(failure, "folder"));
    };
    visitor.stopping = [&] { return stopping_.load(); };
    walk_client_tree(root, folder, visitor);
}

// Only a new or changed failure writes a diagnostic, so repeated scans do not repeat the message.
void backup_engine::scan_failed(const std::string& path, const std::string& reason) {
    if (scan_failures_.note(path, reason)) diagnostic("cannot protect " + path + ": " + reason);
}

// The client is compared with the local copy, and the remote copy with the local copy rather than
// with the client. A file whose local copy is stale is queued for the local pool only;
// `finish_local_copies` queues it for the remote one afterwards.
void backup_engine::check_client_file(const std::string& path, const struct stat& client,
                                      const settings& s) {
    if (skips_name(path)) return;
    struct stat local {};
    std::string local_copy = pool_path(s.local_root, path);
    // A pool that is not ready, a missing copy or a different content stamp all lead to a new
    // copy.
    if (!local_pool_ready_ || ::lstat(local_copy.c_str(), &local) != 0 ||
        !same_content_stamp(client, local)) {
        local_.queue.push(path, client.st_size);
        return;
    }
    local_.mark(path, true);
    if (!s.remote_active()) return;
    if (s.remote_on_server) {
        if (server_copy_matches(path, local, s))
            remote_.mark(path, true);
        else
            remote_.queue.push(path, local.st_size);
        return;
    }
    // For a folder remote, the remote copy is queued whenever it is missing or its stamp differs
    // from the local copy's, using the local copy's size.
    struct stat remote {};
    std::string remote_copy = pool_path(s.remote_root, path);
    if (!remote_pool_ready_ || ::lstat(remote_copy.c_str(), &remote) != 0 ||
        !same_content_stamp(local, remote))
        remote_.queue.push(path, local.st_size);
    else
        remote_.mark(path, true);
}

void backup_engine::scan_for_deletions(const std::string& item, const settings& s) {
    // The mirror of the item in a pool may be a single regular file or a folder. Only current
    // copies (not versions) found in it are mapped back to the client paths they stand for.
    auto walk = [&](const std::string& root, auto&& on_current_copy) {
        std::string mirror = pool_path(root, item);
        std::error_code error;
        struct stat info {};
        if (::lstat(mirror.c_str(), &info) != 0) return;
        if (S_ISREG(info.st_mode)) {
            if (is_current_copy_name(base_name(mirror)))
                on_current_copy(client_path_of(root, mirror));
            return;
        }
        // Unreadable folders are skipped. Any other iteration error ends the walk, and the error
        // is checked before each step.
        std::filesystem::recursive_directory_iterator it(
            mirror, std::filesystem::directory_options::skip_permission_denied, error);
        for (; !error && it != std::filesystem::recursive_directory_iterator();
             it.increment(error)) {
            if (stopping_) return;
            if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
            std::string path = it->path().string();
            if (::lstat(path.c_str(), &info) != 0 || !is_current_copy_name(base_name(path)))
                continue;
            on_current_copy(client_path_of(root, path));
        }
    };
    auto client_missing = [&](const std::string& client) {
        // A client counts as missing only while it is still copied and is gone under its own
        // protected root.
        return !client.empty() && s.copies(client) && client_entry_gone(s.root_of(client), client);
    };
    walk(s.local_root, [&](const std::string& client) {
        if (client_missing(client)) local_.queue.push(client);
    });
    if (!s.remote_active()) return;
    if (s.remote_on_server) {
        scan_server_for_deletions(item, s);
        return;
    }
    walk(s.remote_root, [&](const std::string& client) {
        struct stat info {};
        // A remote copy is queued for removal only once the local copy is also gone. Otherwise the
        // local worker retires the local copy and queues the remote removal itself.
        if (client_missing(client) && ::lstat(pool_path(s.local_root, client).c_str(), &info) != 0)
            remote_.queue.push(client);
    });
}

// Captures the queue's abort generation at the start. Any later change to it stops this copy at
// its next chunk, as does `stopping_`.
copy_control backup_engine::control_for(queue_state& queue, long settings::*kbs) {
    auto generation = queue.abort_generation.load();
    auto started = std::chrono::steady_clock::now();
    // The byte counter is shared, so every copy of the callback adds to the same total.
    auto bytes = std::make_shared<std::int64_t>(0);
    copy_control control;
    control.should_stop = [this, &queue, generation] {
        return stopping_ || queue.abort_generation != generation;
    };
    control.after_chunk = [this, &queue, kbs, started, bytes, generation](std::size_t n) {
        *bytes += static_cast<std::int64_t>(n);
        for (;;) {
            if (stopping_ || queue.abort_generation != generation) return;
            // The rate is read from the current snapshot at every chunk through the member
            // pointer, so a throttle change takes effect in the middle of a copy.
            long rate = current_settings().get()->*kbs;
            if (rate < 0) return;
            if (rate == 0) {  // paused while copying
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            // The due time is the moment by which `bytes` would be sent at `rate` KB/s. For
            // example, 2 MiB (2097152 bytes) at 1024 KB/s gives 2097152 × 10^6 / 1048576 =
            // 2,000,000 µs, which is 2 s after the start.
            auto due = started + std::chrono::microseconds(static_cast<std::int64_t>(
                                     static_cast<long double>(*bytes) * 1000000.0L /
                                     (static_cast<long double>(rate) * 1024.0L)));
            auto now = std::chrono::steady_clock::now();
            if (now >= due) return;
            // Sleeps in slices of 100 ms at most, so a stop, an abort or a rate change is noticed
            // quickly.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                due - now, std::chrono::milliseconds(100)));
        }
    };
    return control;
}

bool backup_engine::watch_folder(const std::string& folder) {
    if (watcher_->watch(folder)) return true;
    // Mostly the watch limit: the periodic rescan still protects the folder.
    if (unwatched_folders_++ == 0)
        diagnostic("cannot watch " + folder + " (watch limit?); rescans protect it");
    return false;
}

// The engine's own temporaries are skipped silently. A name that is not UTF-8 is skipped and
// reported once, because the set remembers every such name already reported.
bool backup_engine::skips_name(const std::string& client) {
    if (temporary_journal::made_by_engine(client)) return true;
    if (is_utf8(client)) return false;
    std::lock_guard lock(skipped_mutex_);
    if (skipped_names_.insert(client).second)
        diagnostic("not protected (the name is not UTF-8): " + client);
    return true;
}

void backup_engine::copy_failed(queue_state& queue, const std::string& client,
                                const std::string& stored, const std::string& reason,
                                std::int64_t size, const std::string& retain) {
    // An already recorded failure with nothing new adds neither a log entry nor a diagnostic.
    if (!queue.note_failure(client, reason, size)) return;
    log_.append({"FAILED", "Copy", client, stored, retain, size, 0, queue.priority});
    diagnostic("cannot protect " + client + ": " + reason);
}

void backup_engine::log_removed(const std::vector<removed_file>& removed, const std::string& client,
                                const std::string& retain) {
    for (const auto& file : removed)
        log_.append(
            {"SUCCESS", "Unlink", client, file.path, retain, file.size, 0, unlink_priority});
}

// The worker collects copies written to temporaries and commits them together in
// `finish_local_copies`.
void backup_engine::local_worker() {
    // Flushing copies in groups lets one journal commit serve many files; the bytes
    // are bounded too, so a crash leaves little written and not yet committed.
    constexpr std::size_t group_size = 64;
    // The byte bound is 256 × 2^20 = 268435456 bytes. A group is committed when it holds 64 copies
    // or that many bytes of source data, whichever comes first.
    constexpr std::int64_t group_bytes = std::int64_t{256} << 20;
    std::vector<pending_copy> written;
    auto group_full = [&] {
        std::int64_t bytes = 0;
        for (const auto& copy : written) bytes += copy.source.st_size;
        return written.size() >= group_size || bytes >= group_bytes;
    };
    for (;;) {
        std::optional<std::string> path;
        try {
            // With copies held, the worker only polls, so an empty queue commits the group at once
            // instead of blocking. With nothing held, a closed queue returns nothing and ends the
            // worker.
            path = written.empty() ? local_.queue.pop() : local_.queue.try_pop();
            if (!path) {
                if (written.empty()) return;
                finish_local_copies(written);
                continue;
            }
            std::optional<pending_copy> copy;
            try {
                copy = start_local_copy(*path, current_settings());
            } catch (const std::exception& error) {
                diagnostic("local copy of " + *path + " failed: " + error.what());
            }
            if (copy)
                written.push_back(std::move(*copy));
            else
                local_.queue.done(*path);
            if (group_full()) finish_local_copies(written);
        } catch (...) {
            // Nothing may end a worker: drop what it held and go on.
            diagnostic("local worker: unexpected failure");
            if (path) local_.queue.done(*path);
            for (auto& copy : written) {
                ::unlink(copy.temporary.c_str());
                local_.queue.done(copy.client);
            }
            written.clear();
        }
    }
}

// Runs until the queue is closed. A path taken while the remote is inactive is only marked done.
void backup_engine::remote_worker() {
    while (auto path = remote_.queue.pop()) {
        try {
            auto s = current_settings();
            if (s->remote_active() && s->remote_on_server)
                replicate_to_server(*path, *s);
            else if (s->remote_active())
                replicate_remotely(*path, *s);
        } catch (const std::exception& error) {
            diagnostic("remote copy of " + *path + " failed: " + error.what());
        } catch (...) {
            diagnostic("remote copy of " + *path + " failed");
        }
        {
            // The progress fields are cleared after every item, whether it succeeded or not.
            std::lock_guard lock(remote_.mutex);
            remote_.current_source.clear();
            remote_.current_size = 0;
        }
        remote_.queue.done(*path);
    }
}

// Returns a copy written to a temporary and waiting to be committed. Every other outcome is
// finished here: nothing to do, a recorded failure, a requeue, or retiring the copy of a deleted
// client.
std::optional<backup_engine::pending_copy> backup_engine::start_local_copy(
    const std::string& client, const std::shared_ptr<const settings>& settings_now) {
    const settings& s = *settings_now;
    if (!s.copies(client) || skips_name(client)) return std::nullopt;
    std::string stored = pool_path(s.local_root, client);
    if (!pool_takes_copy(local_, s, s.local_root, client, stored, s.local_retain))
        return std::nullopt;
    // The confinement object is one per worker thread and is reused across its copies.
    thread_local folder_confinement confinement;
    // Refuses the copy when the stored copy's folder resolves to a place outside the resolved
    // local pool.
    if (!confinement.allows(s.real_local_root, parent_folder(stored))) {
        copy_failed(local_, client, stored, "the pool folder leads out of the pool", 0,
                    s.local_retain);
        return std::nullopt;
    }
    struct stat source {};
    client_failure unread;
    int fd = open_client_file(s.root_of(client), client, source, unread);
    if (fd < 0) {
        // Only "gone" (ENOENT or ENOTDIR) goes on to retire the copy below. Other open failures
        // are recorded, except links and special files, which are skipped silently.
        if (unread.error != ENOENT && unread.error != ENOTDIR) {
            // Links and special files are passed over; a protected item that is a link
            // is named by the scanner.
            if (unread.error != ELOOP && unread.error != EINVAL)
                copy_failed(local_, client, stored, client_failure_reason(unread, "file"),
                            source.st_size, s.local_retain);
            return std::nullopt;
        }
        std::string version;
        struct stat current {};
        // Checked before retiring, so that a failed retire can be told apart from there being
        // nothing to retire.
        bool had_copy = ::lstat(stored.c_str(), &current) == 0 && S_ISREG(current.st_mode);
        {
            // Pool names are changed only under a shared lock on `pool_names_`.
            std::shared_lock lock(pool_names_);
            version = retire_current_copy(stored);
        }
        if (version.empty()) {
            // If no version came back, an existing copy counts as a failure. Without one, the
            // client simply stops counting as protected.
            if (had_copy)
                copy_failed(local_, client, stored, "cannot keep the deleted file's copy as a version",
                            0, s.local_retain);
            else
                local_.mark(client, false);
            return std::nullopt;
        }
        local_.mark(client, false);
        log_.append({"SUCCESS", "Unlink", client, version, s.local_retain, 0, 0, unlink_priority});
        std::vector<removed_file> removed;
        {
            std::shared_lock lock(pool_names_);
            removed = prune_versions(stored, s.local_keep);
        }
        log_removed(removed, client, s.local_retain);
        // The remote side gets the same client path, so the remote worker can deal with its own
        // copy.
        if (s.remote_active()) remote_.queue.push(client);
        return std::nullopt;
    }
    struct stat existing {};
    // An unchanged client file only confirms its protection. It is still queued for the remote
    // pool, which may not hold it yet.
    if (::lstat(stored.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        same_content_stamp(source, existing)) {
        ::close(fd);
        local_.mark(client, true);
        if (s.remote_active()) remote_.queue.push(client);
        return std::nullopt;
    }
    {
        // These fields report the file in progress; `finish_local_copies` clears them once the
        // group is done.
        std::lock_guard lock(local_.mutex);
        local_.current_source = client;
        local_.current_size = source.st_size;
        local_.current_action = "Copy";
    }
    auto started = std::chrono::steady_clock::now();
    std::string error;
    copy_failure failure = copy_failure::none;
    copy_control control = control_for(local_, &settings::local_kbs);
    // The copy may retire files in its way, may create folders only below the local pool, and
    // accepts only a settled file.
    control.retire_files_in_the_way = true;
    control.make_folders_below = s.local_root;
    control.settled_only = true;
    auto temporary = write_temporary_copy(fd, source, stored, control, error, false, &failure);
    ::close(fd);
    if (!temporary) {
        // A file that changed during copying is queued again at once. An unsettled one is queued
        // for the time `settled_at` gives. A stopped copy is dropped without any failure.
        if (failure == copy_failure::changed)
            local_.queue.push(client, source.st_size);  // taken up again once this one is done
        else if (failure == copy_failure::unsettled)
            local_.queue.push_at(client, source.st_size, settled_at(source));
        else if (failure != copy_failure::stopped)
            copy_failed(local_, client, stored, error, source.st_size, s.local_retain);
        return std::nullopt;
    }
    // When long names cannot be recorded, the temporary is deleted and dropped from the journal,
    // so nothing half-made is left behind.
    if (!record_long_names(s.local_root, client, error)) {
        ::unlink(temporary->c_str());
        temporary_journal::gone(*temporary);
        copy_failed(local_, client, stored, error, source.st_size, s.local_retain);
        return std::nullopt;
    }
    // Carries the settings snapshot, so the commit and its log entries use the same settings as
    // the copy did.
    return pending_copy{client, stored, *temporary, source, started, settings_now};
}

void backup_engine::finish_local_copies(std::vector<pending_copy>& copies) {
    // Data first (one flush for the group), then names, then one flush per folder, and
    // only then the log: what the log calls a success survives a power cut.
    std::vector<commit_result> results(copies.size());
    // Every temporary is flushed in one call before any of them is renamed into place.
    std::vector<std::string> temporaries;
    for (const auto& copy : copies) temporaries.push_back(copy.temporary);
    auto flushed = flush_together(temporaries);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        auto& copy = copies[i];
        // A temporary that is not durable is deleted and never committed. It is reported as a
        // failure in the logging pass below.
        if (!flushed[i].durable) {
            ::unlink(copy.temporary.c_str());
            temporary_journal::gone(copy.temporary);
            results[i].error = "cannot flush the copy: " + flushed[i].error;
            continue;
        }
        std::shared_lock lock(pool_names_);
        results[i] = commit_copy(copy.temporary, copy.stored, true, false);
    }
    std::unordered_set<std::string> folders;
    // Each distinct parent folder is flushed once. For example, three copies in one folder cost
    // one folder flush, not three.
    for (std::size_t i = 0; i < copies.size(); ++i)
        if (results[i].committed && folders.insert(parent_folder(copies[i].stored)).second)
            flush_folder_of(copies[i].stored);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        auto& copy = copies[i];
        const settings& s = *copy.s;
        auto& result = results[i];
        try {
            if (!result.committed) {
                copy_failed(local_, copy.client, copy.stored, result.error, copy.source.st_size,
                            s.local_retain);
            } else {
                std::vector<removed_file> removed;
                // Versions are pruned only when the commit made one. A superseded file is added to
                // the removed list for logging.
                if (!result.version.empty()) {
                    std::shared_lock lock(pool_names_);
                    removed = prune_versions(copy.stored, s.local_keep);
                }
                if (!result.superseded.empty()) removed.push_back({result.superseded, result.superseded_size});
                auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - copy.started);
                log_.append({"SUCCESS", "Copy", copy.client, copy.stored, s.local_retain,
                             copy.source.st_size, elapsed.count(), local_copy_priority});
                log_removed(removed, copy.client, s.local_retain);
                last_copy_time_ = std::time(nullptr);
                local_.mark(copy.client, true);
                // The remote copy is queued only after the local copy is committed and logged,
                // with the source size.
                if (s.remote_active()) remote_.queue.push(copy.client, copy.source.st_size);
            }
        } catch (const std::exception& error) {
            diagnostic("local copy of " + copy.client + " failed: " + error.what());
        }
        // Done for every copy, committed or not, so the queue releases each path.
        local_.queue.done(copy.client);
    }
    copies.clear();
    // Clears the progress fields that `start_local_copy` set.
    std::lock_guard lock(local_.mutex);
    local_.current_source.clear();
    local_.current_size = 0;
}

// Adds scans asked for but not yet finished, so the count is above zero before a requested scan
// has queued any files. The remote count has no such term.
std::int64_t backup_engine::local_pending_count() {
    return static_cast<std::int64_t>(local_.queue.pending() + local_.failed_count()) +
           scans_outstanding_.load();
}

std::int64_t backup_engine::remote_pending_count() {
    return static_cast<std::int64_t>(remote_.queue.pending() + remote_.failed_count());
}

}  // namespace backupengine
