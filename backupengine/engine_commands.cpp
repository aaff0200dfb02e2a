// The engine's answers to the commands of its HTTP interface.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <cstring>
#include <ctime>
#include <unordered_set>

#include "backupengine/backup_engine.h"
#include "backupengine/configuration_kinds.h"
#include "backupengine/daily_schedule.h"
#include "backupengine/long_name_form.h"
#include "backupengine/diagnostic_log.h"
#include "backupengine/pool_naming.h"
#include "backupengine/remote_location.h"
#include "backupengine/reply_element.h"
#include "backupengine/temporary_journal.h"

namespace backupengine {

namespace {
// Returns a copy of the attribute's value, or the fallback only when the attribute is absent; an
// attribute that is present but empty gives the empty string, not the fallback. For example, a
// synchronize command without wait yields "0", while wait="" yields "" and counts as a request to
// wait.
std::string attribute_or(const command_element& command, std::string_view key,
                         std::string_view fallback = "") {
    const std::string* value = command.find(key);
    return value ? *value : std::string(fallback);
}

// Builds one reply element named after the object's kind, with the attributes added in the order
// the object stores them.
std::string object_element(const configuration_object& object) {
    reply_element element(object.kind);
    for (const auto& [key, value] : object.attributes) element.add(key, value);
    return element.text();
}

// Gives the share of done items in done plus pending, truncated by integer division: done 3 and
// pending 1 give 300 / 4 = 75, and done 1 and pending 2 give 33. When nothing is pending the
// answer is 100, even if nothing was done.
int percent_of(std::int64_t done, std::int64_t pending) {
    if (pending <= 0) return 100;
    return static_cast<int>(done * 100 / (done + pending));
}

// Takes HOME when it is set and not empty. Otherwise it looks up the password entry of the real
// user id, and returns an empty string when that lookup fails or finds no entry, including when
// the entry does not fit in the 4096-byte buffer.
std::string home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_dir;
    return {};
}

// How long a command waits for a restore or purge in progress before it answers busy.
constexpr auto busy_wait = std::chrono::seconds(3);

// Polls try_lock: timed locking is not needed for waits this coarse.
template <class Lock>
bool lock_within(Lock& lock, std::chrono::steady_clock::duration limit) {
    // The deadline is fixed once, before the first attempt. try_lock is always tried at least
    // once, even with a zero limit, and the deadline is checked only after a failed attempt. With
    // busy_wait of 3 seconds and 5 ms sleeps, that is roughly 600 attempts before giving up.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
}  // namespace

// Every command passes through here. It parses the element text, restores escaped attribute
// values, then dispatches. Each exception from a handler becomes an error reply, so no failure
// leaves this method as an exception. catalogue_busy is listed first, so it is matched before
// std::exception and answers busy rather than failed.
std::string backup_engine::execute(std::string_view element_text) {
    auto command = parse_command_element(element_text);
    if (!command) return error_reply(result_unknown_command, "malformed command");
    // Values the engine escaped in its replies come back as they were shown.
    if (auto key = decode_attribute_values(*command))
        return error_reply(result_bad_attribute, "attribute " + *key + " holds a NUL byte");
    try {
        return execute_element(*command);
    } catch (const catalogue_busy& busy) {
        return error_reply(result_busy, busy.what());
    } catch (const std::exception& error) {
        return error_reply(result_failed, error.what());
    } catch (...) {
        return error_reply(result_failed, "unexpected failure");
    }
}

// Compares the name against the fixed commands first, so a name that is both a command and a
// configuration kind goes to its own handler. Only other names that are configuration kinds reach
// configure. "pause" is already taken by its handler, and "quicksets" is excluded from configure,
// so it falls through to the unknown-command reply.
std::string backup_engine::execute_element(const command_element& command) {
    const std::string& name = command.name;
    if (name == "get-database") return database_reply();
    if (name == "status") return status_reply();
    if (name == "thread-status") return thread_status(command);
    if (name == "metric") return metric(command);
    if (name == "dir") return dir(command);
    if (name == "replicate") return replicate(command);
    if (name == "synchronize") return synchronize(command);
    if (name == "pause") return pause(command);
    if (name == "purge-file") return purge_file(command);
    if (name == "tailfile") return tailfile(command);
    if (name == "response") return response(command);
    if (name == "passwordfile") return passwordfile(command);
    if (name == "test-target") return test_target(command);
    if (name == "failed-items") return list_failed_items();
    if (find_configuration_kind(name) && name != "pause" && name != "quicksets")
        return configure(command);
    return error_reply(result_unknown_command, "unknown command: " + name);
}

// The caller has already found the configuration kind, so kind is not null here. All checks run
// before anything is stored, so a refused command changes nothing. The order is identity, numbers
// and protected items, then the pool roots of the two pool actions. Only after that does it write
// the catalogue, refresh the settings, and for rules and actions start scans.
std::string backup_engine::configure(const command_element& command) {
    const configuration_kind* kind = find_configuration_kind(command.name);
    std::string id;
    // A kind with no identity attribute is stored under an empty id, which makes it a single
    // object.
    if (!kind->identity.empty()) {
        const std::string* value = command.find(kind->identity);
        if (!value || value->empty())
            return error_reply(result_bad_attribute,
                               command.name + " without " + std::string(kind->identity));
        id = *value;
    }
    // The first refused attribute rejects the whole command, even when the attributes before it
    // were valid.
    for (const auto& [key, value] : command.attributes) {
        std::string refusal = number_refusal(command.name, key, value);
        if (!refusal.empty()) return error_reply(result_bad_attribute, refusal);
        // A rule's meta.data is split into items, and any item with a . or .. segment refuses the
        // rule.
        if (command.name == "rule" && key == "meta.data")
            for (const auto& item : split_items(value))
                if (has_dot_segment(item))
                    return error_reply(result_bad_attribute,
                                       "a protected item may not hold . or ..: " + item);
    }
    // Only the two pool actions name a pool folder. Such an action without replicate.dst is stored
    // with no root check.
    if (command.name == "action" && (id == "Group1Local" || id == "Group1Remote")) {
        if (const std::string* root = command.find("replicate.dst")) {
            std::string refusal = check_pool_root(id, without_trailing_slash(*root));
            if (!refusal.empty()) return error_reply(result_path_refused, refusal);
        }
    }
    // refresh_settings follows the update so that current_settings, used by the scans requested
    // next, already sees the new values.
    catalogue_.update(command.name, id, command.attributes);
    refresh_settings();
    // Changing what is protected or how it is copied starts the same whole scan that synchronize
    // starts without a list, and a scheduled run if one is due.
    if (command.name == "rule" || command.name == "action") {
        request_scan({true, {}});
        request_scheduled_if_due();
    }
    return {};
}

// An empty return accepts the root; any other text is the refusal. An absolute root is checked
// against these limits: the state folder, the home folder, every selection and scheduled root, and
// the other pool when it is a folder. The root is then created and recorded, and each of these
// steps can refuse it.
std::string backup_engine::check_pool_root(const std::string& action, const std::string& root) {
    // Not a folder: the local pool falls back to the default, the remote one is a
    // server address the engine cannot reach.
    if (root.empty() || root.front() != '/') return {};
    auto s = current_settings();
    pool_root_limits limits;
    limits.state_folder = where_.state.string();
    limits.home = home_folder();
    limits.protected_folders = s->selection.roots();
    for (const auto& folder : s->scheduled.roots()) limits.protected_folders.push_back(folder);
    // For the local action the other pool is the remote root, and for the remote action it is the
    // local root.
    std::string other = action == "Group1Local" ? s->remote_root : s->local_root;
    if (!other.empty() && other.front() == '/') limits.other_pools.push_back(other);
    // Re-sending the root already in use is accepted before any limit is checked, and the folder
    // is neither made nor recorded again. For example, Group1Local with the current local_root
    // returns at once.
    if (root == (action == "Group1Local" ? s->local_root : s->remote_root)) return {};
    std::string refusal = pool_root_refusal(root, limits);
    if (!refusal.empty()) return refusal + ": " + root;
    std::string error;
    if (!make_pool_root(root, error)) return error;
    if (!pool_roots_.accept(root)) return "the pool folder cannot be recorded: " + root;
    return {};
}

// Concatenates one element for every object of every database kind. Metric objects go through
// metric_element, so they carry the current byte count instead of the stored one.
std::string backup_engine::database_reply() {
    std::string reply;
    for (auto kind : database_kinds()) {
        for (auto& object : catalogue_.objects(kind))
            reply += kind == "metric" ? metric_element(object) : object_element(object);
    }
    return reply;
}

// Local and folder-remote usage share one cache, guarded by usage_mutex_. A call refreshes both
// when asked for fresh values or when the cache is older than 2 seconds; otherwise it answers from
// the cache. Measuring happens under the lock, so a concurrent caller waits for it rather than
// measuring again.
pool_usage backup_engine::local_usage(bool fresh) {
    std::lock_guard lock(usage_mutex_);
    auto now = std::chrono::steady_clock::now();
    if (fresh || now - usage_time_ > std::chrono::seconds(2)) {
        auto s = current_settings();
        // A folder in a pool's place is not the pool: its size is not the pool's.
        auto usable = [&](const std::string& root) {
            return pool_state(*s, root) == pool_root_state::ready;
        };
        cached_local_usage_ = usable(s->local_root) ? measure_pool(s->local_root) : pool_usage{};
        // A remote pool on a server is left to remote_usage, which lists it on its own slower
        // timer.
        if (!s->remote_on_server)
            cached_remote_usage_ = s->remote_usable() && usable(s->remote_root)
                                       ? measure_pool(s->remote_root)
                                       : pool_usage{};
        usage_time_ = now;
    }
    return cached_local_usage_;
}

// Calls local_usage first, so a folder remote is refreshed by the same rule as the local pool. A
// server pool is listed again when asked for fresh values, when the last listing is over 30
// seconds old, or when it is marked stale and over 3 seconds old. For example, a stale mark 5
// seconds after the last listing relists at once; a mark at 2 seconds waits until 3.
pool_usage backup_engine::remote_usage(bool fresh) {
    local_usage(fresh);
    auto s = current_settings();
    if (s->remote_on_server) {
        // A server is listed whole to measure it: not more often than this, or a few
        // seconds after the engine changed it.
        auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(usage_mutex_);
        if (fresh || now - server_usage_time_ > std::chrono::seconds(30) ||
            (server_usage_stale_ && now - server_usage_time_ > std::chrono::seconds(3))) {
            std::string problem;
            // When no server pool can be had, the previous cached value is returned unchanged; the
            // problem text is not used here.
            if (auto pool = server_pool_of(*s, problem)) {
                // Cleared first: a change made while the pool is listed counts next time.
                bool stale = server_usage_stale_.exchange(false);
                try {
                    cached_remote_usage_ = pool->usage();
                    server_usage_time_ = now;
                } catch (const remote_failure&) {
                    if (stale) server_usage_stale_ = true;
                }
            }
        }
        return cached_remote_usage_;
    }
    // For a folder remote, the value is the one local_usage cached just above.
    std::lock_guard lock(usage_mutex_);
    return cached_remote_usage_;
}

// Works on a copy, so the catalogue object is untouched. Each existing curBytes is overwritten,
// and curBytes is appended when there is none. Only the three fixed pool metric ids get a measured
// value; any other metric is returned as stored.
std::string backup_engine::metric_element(const configuration_object& metric) {
    configuration_object measured = metric;
    auto set_current = [&](std::int64_t bytes) {
        bool found = false;
        for (auto& [key, value] : measured.attributes)
            if (key == "curBytes") value = std::to_string(bytes), found = true;
        if (!found) measured.attributes.emplace_back("curBytes", std::to_string(bytes));
    };
    if (metric.id == "LocalPoolMetric") set_current(local_usage(false).total_bytes);
    if (metric.id == "ServerPool") set_current(remote_usage(false).total_bytes);
    if (metric.id == "ServerPoolActive") set_current(remote_usage(false).active_bytes);
    return object_element(measured);
}

// A metric command always needs a name. Numbers are checked before anything is stored. A command
// with only its name counts as one attribute and just reads the metric; any further attribute
// updates it first. Local usage is then measured fresh, so within the next 2 seconds the cached
// values used by metric_element are current.
std::string backup_engine::metric(const command_element& command) {
    const std::string* name = command.find("name");
    if (!name || name->empty()) return error_reply(result_bad_attribute, "metric without name");
    for (const auto& [key, value] : command.attributes) {
        std::string refusal = number_refusal("metric", key, value);
        if (!refusal.empty()) return error_reply(result_bad_attribute, refusal);
    }
    if (command.attributes.size() > 1) catalogue_.update("metric", *name, command.attributes);
    auto object = catalogue_.object("metric", *name);
    if (!object) return error_reply(result_not_found, "no metric " + *name);
    local_usage(true);
    return metric_element(*object);
}

// Builds the single status element from one settings snapshot, the cached usage figures and the
// queue counters. The remote status takes the first that holds of Disabled, Paused, Unreachable,
// Running and Idle. For example, an enabled and unpaused server with a problem text and 5 pending
// items is Unreachable.
std::string backup_engine::status_reply() {
    auto s = current_settings();
    auto local = local_usage(false);
    auto remote = remote_usage(false);
    std::int64_t local_pending = local_pending_count();
    std::int64_t remote_pending = remote_pending_count();
    std::int64_t local_protected = static_cast<std::int64_t>(local_.protected_count());
    std::int64_t remote_protected = static_cast<std::int64_t>(remote_.protected_count());
    auto local_pool = pool_state(*s, s->local_root);
    auto remote_pool =
        s->remote_usable() ? pool_state(*s, s->remote_root) : pool_root_state::missing;
    std::string server_problem = s->remote_on_server ? server_->problem() : std::string();
    bool remote_ready =
        s->remote_on_server ? server_problem.empty() : remote_pool == pool_root_state::ready;
    std::string remote_status = !s->remote_enabled ? "Disabled"
                                : s->remote_paused ? "Paused"
                                : !remote_ready    ? "Unreachable"
                                : remote_pending   ? "Running"
                                                   : "Idle";
    std::string local_status = local_.queue.paused() ? "Paused"
                               : local_pending       ? "Running"
                                                     : "Idle";
    // A scan in progress is reported before copying, even when copies are also pending.
    std::string backup_status = scanning_ ? "Scanning" : local_pending ? "Copying" : "Idle";
    std::int64_t last = last_copy_time_;
    // Pending bytes count the queued bytes of both queues plus the bytes of their failed items, so
    // failed items keep the figure above zero.
    std::int64_t pending_bytes = local_.queue.pending_bytes() + remote_.queue.pending_bytes() +
                                 local_.failed_bytes() + remote_.failed_bytes();
    std::int64_t skipped = 0;
    {
        // The skipped-names set is shared with other threads and is only read under its mutex;
        // just its size is reported.
        std::lock_guard lock(skipped_mutex_);
        skipped = static_cast<std::int64_t>(skipped_names_.size());
    }
    // BackupLast is empty until a copy has happened. ServerPoolVersions is total minus active
    // bytes. FailedItems adds the scanner's failures to both queues'. RemotePoolState is ready or
    // unreachable for a server, the pool state for a folder, and "not a folder" otherwise.
    return reply_element("status")
        .add("LocalStatus", local_status)
        .add("RemoteStatus", remote_status)
        .add("VaultStatus", "Disabled")
        .add("BackupStatus", backup_status)
        .add("BackupLast", last ? log_time_text(last) : std::string())
        .add("BackupSchedule",
             schedule_status(s->scheduled_enabled, std::time(nullptr), read_schedule(catalogue_)))
        .add("LocalPool", s->local_root)
        .add("ServerPool", s->remote_root)
        .add("ServerPoolActive", std::to_string(remote.active_bytes))
        .add("ServerPoolVersions", std::to_string(remote.total_bytes - remote.active_bytes))
        .add("BackupBytesInUse", local.total_bytes)
        .add("BackupBytesPending", pending_bytes)
        .add("BackupPercent", percent_of(local_protected, local_pending))
        .add("LocalProtected", local_protected)
        .add("LocalPending", local_pending)
        .add("RemoteProtected", remote_protected)
        .add("RemotePending", remote_pending)
        .add("VaultProtected", 0)
        .add("VaultPending", 0)
        .add("SkippedNames", skipped)
        .add("UnwatchedFolders", unwatched_folders_.load())
        .add("FailedItems",
             static_cast<std::int64_t>(local_.failed_count() + remote_.failed_count() +
                                       scan_failures_.count()))
        .add("LocalPoolState", pool_root_state_text(local_pool))
        .add("RemotePoolState", s->remote_on_server  ? (remote_ready ? "ready" : "unreachable")
                                : s->remote_usable() ? pool_root_state_text(remote_pool)
                                                     : "not a folder")
        .add("RemoteProblem", server_problem.empty() ? std::string() : "Remote: " + server_problem)
        .text();
}

// Lists failed items from three sources: the two queues under their own names, and the scanner as
// "Scanner".
std::string backup_engine::list_failed_items() {
    return failed_items_reply({{local_.name, &local_.failed},
                               {remote_.name, &remote_.failed},
                               {"Scanner", &scan_failures_}});
}

// With a command attribute, the only accepted value is abort. It aborts the queue whose priority,
// written as a decimal string, equals the priority attribute; the local queue is compared first.
// An empty or unknown priority matches neither and is refused. Without a command attribute, it
// reports six threads in a fixed order: local, remote, Restore, Scanner, Scheduled and Purge.
std::string backup_engine::thread_status(const command_element& command) {
    if (const std::string* control = command.find("command")) {
        if (*control != "abort")
            return error_reply(result_bad_attribute, "unknown thread command: " + *control);
        std::string priority = attribute_or(command, "priority");
        queue_state* queue = priority == std::to_string(local_.priority)    ? &local_
                             : priority == std::to_string(remote_.priority) ? &remote_
                                                                            : nullptr;
        if (!queue) return error_reply(result_bad_attribute, "no queue with priority " + priority);
        // The abort generation is raised and the queue emptied; the reply returns at once, without
        // waiting for a copy already under way.
        ++queue->abort_generation;
        queue->queue.clear();
        return {};
    }
    auto s = current_settings();
    std::string reply;
    for (auto* queue : {&local_, &remote_}) {
        std::int64_t pending = queue == &local_ ? local_pending_count() : remote_pending_count();
        std::int64_t done = static_cast<std::int64_t>(queue->protected_count());
        std::string source, action;
        std::int64_t size = 0;
        {
            // Source, size and action are read together under the queue's mutex so they describe
            // the same item.
            std::lock_guard lock(queue->mutex);
            source = queue->current_source;
            size = queue->current_size;
            action = queue->current_action;
        }
        // A remote queue that is not active reports Disabled before Paused.
        bool disabled = queue == &remote_ && !s->remote_active();
        std::string status = disabled                ? "Disabled"
                             : queue->queue.paused() ? "Paused"
                             : pending               ? "Running"
                                                     : "Idle";
        reply += reply_element("thread-status")
                     .add("name", queue->name)
                     .add("status", status)
                     .add("src", source)
                     .add("size", std::to_string(size))
                     .add("action", action.empty() ? "Copy" : action)
                     .add("priority", queue->priority)
                     .add("nprotected", done)
                     .add("npending", pending)
                     .add("percent", percent_of(done, pending))
                     .text();
    }
    // Reports the restore or purge progress under that operation's mutex. Pending is total minus
    // done, so the unit depends on the operation: bytes for a restore, item count for a purge. For
    // example, a restore with total 1000 and done 250 shows 750 pending and 25 percent.
    auto operation = [&](const char* name, operation_state& state) {
        std::lock_guard lock(state.mutex);
        std::int64_t pending = state.total - state.done;
        reply += reply_element("thread-status")
                     .add("name", name)
                     .add("status", state.status)
                     .add("src", state.source)
                     .add("size", std::to_string(state.total))
                     .add("action", state.action)
                     .add("priority", state.priority)
                     .add("nprotected", state.done)
                     .add("npending", pending)
                     .add("percent", percent_of(state.done, pending))
                     .text();
    };
    operation("Restore", restore_);
    // Read once, so npending and percent agree even if a scan finishes meanwhile.
    int scans = scans_outstanding_;
    reply += reply_element("thread-status")
                 .add("name", "Scanner")
                 .add("status", scanning_ ? "Running" : "Idle")
                 .add("src", "")
                 .add("size", "0")
                 .add("action", "Scan")
                 .add("priority", 0)
                 .add("nprotected", static_cast<std::int64_t>(local_.protected_count()))
                 .add("npending", scans)
                 .add("percent", scans ? 0 : 100)
                 .text();
    bool scheduled_running = scheduled_running_;
    std::int64_t scheduled_protected = 0;
    // Counts the locally protected paths that the scheduled selection covers, under the local
    // queue's mutex. The count is zero when scheduling is disabled.
    if (s->scheduled_enabled) {
        std::lock_guard lock(local_.mutex);
        for (const auto& path : local_.protected_paths)
            if (s->scheduled.covers(path)) ++scheduled_protected;
    }
    reply += reply_element("thread-status")
                 .add("name", "Scheduled")
                 .add("status", !s->scheduled_enabled ? "Disabled"
                                : scheduled_running   ? "Running"
                                                      : "Idle")
                 .add("src", "")
                 .add("size", "0")
                 .add("action", "Copy")
                 .add("priority", local_.priority)
                 .add("nprotected", scheduled_protected)
                 .add("npending", scheduled_running ? 1 : 0)
                 .add("percent", scheduled_running ? 0 : 100)
                 .text();
    operation("Purge", purge_);
    return reply;
}

// Tries the local pool, then the remote pool if it is a usable folder. A root is taken only when
// the path lies lexically within it and its rewritten disk path stays inside that root's real
// path. On success the path argument holds the disk path and pool_root the matching root. On
// failure the error names the path as it stands after the attempts.
bool backup_engine::resolve_pool_path(std::string& path, std::string& pool_root,
                                      std::string& error) {
    auto s = current_settings();
    std::vector<std::string> roots = {s->local_root};
    if (s->remote_usable()) roots.push_back(s->remote_root);
    for (const auto& root : roots) {
        if (!is_within(root, path)) continue;
        path = disk_path_below(root, path);
        // Symbolic links must not lead out of the pool either.
        std::string real_root = root == s->local_root ? s->real_local_root : s->real_remote_root;
        if (!confined_to(real_root, path)) continue;
        pool_root = root;
        return true;
    }
    error = "path outside the backup pools: " + path;
    return false;
}

std::string backup_engine::dir(const command_element& command) {
    std::string directory = without_trailing_slash(attribute_or(command, "directory"));
    // A path on the remote server is listed by server_dir. Any . or .. segment in its relative
    // part is refused, with the same message as a path outside the pools.
    if (auto s = current_settings(); auto relative = server_relative(*s, directory)) {
        if (has_dot_segment("/" + *relative))
            return error_reply(result_path_refused, "path outside the backup pools: " + directory);
        return server_dir(directory, *relative, *s);
    }
    std::string on_disk = directory, root, error;
    if (!resolve_pool_path(on_disk, root, error)) return error_reply(result_path_refused, error);
    // The listing and reply keep the directory as the client sent it; only the resolved disk path
    // is read. Names skipped as non-UTF-8 are logged rather than returned.
    if (auto refusal = unusable_pool_reply(root); !refusal.empty()) return refusal;
    std::vector<std::string> skipped;
    auto entries = list_pool_folder(on_disk, &skipped);
    for (const auto& name : skipped)
        diagnostic("not listed (not UTF-8): " + directory + "/" + name);
    return dir_reply(directory, entries);
}

// Builds one dir element and then one file element per entry. A folder is always "dir", even when
// its name matches a deletion record; other entries are "deleted" or "file".
std::string backup_engine::dir_reply(const std::string& directory,
                                     const std::vector<pool_entry>& entries) {
    std::string reply = reply_element("dir").add("directory", directory).text();
    for (const auto& entry : entries) {
        // Free text last: whatever a name holds, the fixed attributes come first.
        std::string_view kind = entry.is_folder                 ? "dir"
                                : is_deletion_record(entry.name) ? "deleted"
                                                                 : "file";
        reply += reply_element("file")
                     .add("kind", kind)
                     .add("date", log_time_text(entry.mtime))
                     .add("mtime", entry.mtime)
                     .add("size", entry.size)
                     .add("owner", entry.owner)
                     .add("filename", entry.name)
                     .text();
    }
    return reply;
}

// Restores a pool file or folder to an absolute destination. The source is resolved and checked
// first, then the destination. The long-operation lock is taken next, and a server source is
// handed to restore_from_server. Otherwise the list of files to copy is built and each file is
// copied in turn. A file that fails is logged and the rest continue.
std::string backup_engine::replicate(const command_element& command) {
    std::string listed_source = without_trailing_slash(attribute_or(command, "src"));
    std::string destination = without_trailing_slash(attribute_or(command, "dst"));
    std::string source = listed_source, root, error;
    auto from_server = server_relative(*current_settings(), listed_source);
    if (from_server && has_dot_segment("/" + *from_server))
        return error_reply(result_path_refused, "path outside the backup pools: " + listed_source);
    if (!from_server) {
        if (!resolve_pool_path(source, root, error)) return error_reply(result_path_refused, error);
        if (auto refusal = unusable_pool_reply(root); !refusal.empty()) return refusal;
    }
    // The destination must be absolute and free of . and .. segments before its real path is
    // compared with the engine's folders.
    if (destination.empty() || destination.front() != '/' || has_dot_segment(destination))
        return error_reply(result_path_refused, "restore destination must be an absolute path");
    // Compared by real path: no spelling of a pool or the state folder is a destination.
    auto s = current_settings();
    // A destination whose real path cannot be resolved counts as inside the engine, so it is
    // refused.
    auto inside_engine = [&](const std::string& path) {
        auto real = resolved_path(path);
        if (!real) return true;
        for (const auto& folder : s->real_never)
            if (is_same_or_below(folder, *real)) return true;
        return false;
    };
    if (inside_engine(destination))
        return error_reply(result_path_refused,
                           "restore destination inside a pool or the engine's state: " + destination);
    // The lock waits at most busy_wait and is held until the method returns, so a restore and a
    // purge never overlap.
    std::unique_lock operation(long_operation_, std::defer_lock);
    if (!lock_within(operation, busy_wait)) return error_reply(result_busy, "engine busy");
    if (from_server) return restore_from_server(*from_server, destination, *s, inside_engine);
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0)
        return error_reply(result_not_found, "not found: " + source);

    // (pool file, destination file) pairs: a folder gives its current copies.
    std::vector<std::pair<std::string, std::string>> work;
    std::int64_t total = 0;
    // For a single file, an existing destination folder receives the file under the client name of
    // the source's last component. stat follows links, so a link to a folder counts as a folder.
    // With no slash in the source, rfind gives npos, npos + 1 wraps to 0, and the whole name is
    // used.
    if (S_ISREG(info.st_mode)) {
        struct stat target {};
        std::string into = destination;
        if (::stat(destination.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
            into = join_path(destination,
                             client_name_of(listed_source.substr(listed_source.rfind('/') + 1)));
        work.emplace_back(source, into);
        total = info.st_size;
    } else if (S_ISDIR(info.st_mode)) {
        std::error_code walk_error;
        std::filesystem::recursive_directory_iterator it(
            source, std::filesystem::directory_options::skip_permission_denied, walk_error);
        for (; !walk_error && it != std::filesystem::recursive_directory_iterator();
             it.increment(walk_error)) {
            struct stat entry {};
            std::string path = it->path().string();
            if (::lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) continue;
            if (!is_current_copy_name(it->path().filename().string())) continue;
            work.emplace_back(path, destination + client_path_of(source, path));
            total += entry.st_size;
        }
    } else {
        return error_reply(result_not_found, "not a file or folder: " + source);
    }
    // The restore state is given the total bytes so thread-status can show progress against it.
    restore_.begin("Copy", restore_priority, total);
    std::string failure;
    for (const auto& [from, to] : work) {
        // Stopping ends the loop between files and makes the restore fail, unless an earlier
        // failure is already recorded.
        if (stopping_) {
            if (failure.empty()) failure = "the engine is stopping";
            break;
        }
        {
            std::lock_guard lock(restore_.mutex);
            restore_.source = from;
        }
        auto started = std::chrono::steady_clock::now();
        struct stat from_info {};
        std::optional<std::string> temporary;
        std::string copy_error = "cannot open " + from;
        // A folder of the restored tree may be a link that leads into the engine.
        std::size_t slash = to.rfind('/');
        std::string folder = slash == 0 ? "/" : to.substr(0, slash);
        int fd = inside_engine(folder) ? -1 : open_regular_file(from, from_info);
        if (fd < 0 && inside_engine(folder)) copy_error = "destination leads into the engine: " + to;
        if (fd >= 0) {
            copy_control control;
            // Over a protected file the restored content is a new change of it, so it
            // becomes the newest version; elsewhere it keeps the stored time.
            control.current_time = s->copies(to);
            control.should_stop = [this] { return stopping_.load(); };
            // Progress is added per chunk, so a large file advances the restore's percent while it
            // is being copied.
            control.after_chunk = [this](std::size_t n) {
                std::lock_guard lock(restore_.mutex);
                restore_.done += static_cast<std::int64_t>(n);
            };
            // The source descriptor is closed whether or not the temporary copy was written.
            temporary = write_temporary_copy(fd, from_info, to, control, copy_error);
            ::close(fd);
        }
        bool ok = false;
        if (temporary) {
            commit_result result = commit_copy(*temporary, to, false);
            ok = result.committed;
            if (!ok) copy_error = "cannot write " + to + ": " + result.error;
        }
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        // Each file is logged once with its result. A source that was never opened logs size 0
        // from the zeroed stat.
        log_.append({ok ? "SUCCESS" : "FAILED", "Copy", from, to, "", from_info.st_size,
                     elapsed.count(), restore_priority});
        // Only the first failure is kept for the reply; later files are still attempted.
        if (!ok && failure.empty()) failure = copy_error;
    }
    return end_restore(failure);
}

// The restore thread is idle again; the reply says whether every file came back.
std::string backup_engine::end_restore(const std::string& failure) {
    {
        std::lock_guard lock(restore_.mutex);
        restore_.status = "Idle";
        restore_.source.clear();
        restore_.done = restore_.total;
    }
    if (!failure.empty()) return error_reply(result_failed, "restore failed: " + failure);
    return {};
}

// With a list, only items inside the selection are scanned, without trailing slashes, and an empty
// result starts no scan. Without a list, it starts a whole scan, plus the scheduled scan when
// scheduling is enabled. Any wait value other than "0" makes it poll every 50 ms, for up to 30
// minutes, until the local queue is empty and no scans are outstanding, or the engine stops. The
// reply is empty even after a timeout, and the remote queue is not waited for.
std::string backup_engine::synchronize(const command_element& command) {
    auto s = current_settings();
    if (const std::string* list = command.find("list")) {
        std::vector<std::string> items;
        for (auto& item : split_items(*list)) {
            std::string path = without_trailing_slash(item);
            if (s->selection.covers(path)) items.push_back(path);
        }
        if (!items.empty()) request_scan({false, std::move(items)});
    } else {
        request_scan({true, {}});
        if (s->scheduled_enabled) request_scan({false, {}, true});
    }
    if (attribute_or(command, "wait", "0") != "0") {
        // Until the scans and the copies they start are done: a failed item is named
        // by failed-items and does not hold the answer back.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(30);
        while (!stopping_ && (local_.queue.pending() > 0 || scans_outstanding_ > 0) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

// activate must be exactly "0" or "1" and is stored on the pause object under an empty id.
// Resuming starts a whole scan so changes made during the pause are picked up.
std::string backup_engine::pause(const command_element& command) {
    std::string activate = attribute_or(command, "activate");
    if (activate != "0" && activate != "1")
        return error_reply(result_bad_attribute, "pause needs activate 0 or 1");
    catalogue_.update("pause", "", {{"activate", activate}});
    refresh_settings();
    if (activate == "0") request_scan({true, {}});
    return {};
}

// Removes exactly the named pool item. A server path is checked for dot segments and purged there
// under the long-operation lock. A local path must resolve into a usable pool and may not be the
// pool root itself. The long-operation lock and then the pool-names lock are each taken within
// busy_wait, always in that order.
std::string backup_engine::purge_file(const command_element& command) {
    std::string target = without_trailing_slash(attribute_or(command, "filename"));
    if (auto s = current_settings(); auto relative = server_relative(*s, target)) {
        if (has_dot_segment("/" + *relative))
            return error_reply(result_path_refused, "path outside the backup pools: " + target);
        std::unique_lock operation(long_operation_, std::defer_lock);
        if (!lock_within(operation, busy_wait)) return error_reply(result_busy, "engine busy");
        return purge_on_server(*relative, *s);
    }
    std::string root, error;
    if (!resolve_pool_path(target, root, error)) return error_reply(result_path_refused, error);
    if (auto refusal = unusable_pool_reply(root); !refusal.empty()) return refusal;
    // Both sides are without trailing slashes, so a target equal to the pool root is refused
    // whatever way it was written.
    if (without_trailing_slash(root) == target)
        return error_reply(result_path_refused, "a whole pool cannot be purged");
    std::unique_lock operation(long_operation_, std::defer_lock);
    if (!lock_within(operation, busy_wait)) return error_reply(result_busy, "engine busy");
    std::unique_lock names(pool_names_, std::defer_lock);
    if (!lock_within(names, busy_wait)) return error_reply(result_busy, "engine busy");
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0)
        return error_reply(result_not_found, "not found: " + target);

    // Exactly the item named: one copy, one version, one deletion record, or one
    // folder with what it holds. The agent purges a history one item at a time.
    std::vector<std::pair<std::string, std::int64_t>> doomed;
    // A folder's non-folder entries are collected, using lstat so links are removed rather than
    // followed. The engine's own files are left out of the list and go with remove_all below,
    // unlogged.
    if (S_ISDIR(info.st_mode)) {
        std::error_code walk_error;
        std::filesystem::recursive_directory_iterator it(
            target, std::filesystem::directory_options::skip_permission_denied, walk_error);
        for (; !walk_error && it != std::filesystem::recursive_directory_iterator();
             it.increment(walk_error)) {
            struct stat entry {};
            // The engine's own files (names of long names) go with the folder, unlogged.
            if (::lstat(it->path().c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode) &&
                !is_engine_file_name(it->path().filename().string()))
                doomed.emplace_back(it->path().string(), entry.st_size);
        }
    } else {
        doomed.emplace_back(target, info.st_size);
    }
    // The purge's total counts items, not bytes, so its thread-status percent is a share of items.
    purge_.begin("Unlink", unlink_priority, static_cast<std::int64_t>(doomed.size()));
    bool all_removed = true;
    // Every item is attempted even after a failed unlink. Each is logged under its client path,
    // marked unprotected in both queues, and counted as done.
    for (const auto& [path, size] : doomed) {
        bool removed = ::unlink(path.c_str()) == 0;
        all_removed = all_removed && removed;
        std::string client = client_path_of(root, path);
        log_.append(
            {removed ? "SUCCESS" : "FAILED", "Unlink", client, path, "", size, 0, unlink_priority});
        local_.mark(client, false);
        remote_.mark(client, false);
        std::lock_guard lock(purge_.mutex);
        ++purge_.done;
    }
    // Removing the folder afterwards takes the engine's files and the emptied subfolders; its
    // errors do not affect the reply.
    if (S_ISDIR(info.st_mode)) {
        std::error_code ignored;
        std::filesystem::remove_all(target, ignored);
    }
    flush_folder_of(target);
    {
        std::lock_guard lock(purge_.mutex);
        purge_.status = "Idle";
    }
    // The reply reflects only the logged unlinks, not the folder removal.
    if (!all_removed) return error_reply(result_failed, "purge incomplete: " + target);
    return {};
}

// Concatenates the newest 100 log lines; the command's attributes are not used.
std::string backup_engine::tailfile(const command_element&) {
    std::string reply;
    for (const auto& line : log_.newest(100)) reply += line;
    return reply;
}

// Gives at most two prompts, encryption first. An encryption prompt appears when EncryptionMethod
// is set and not "0" and no stored id starts with "replication_". A server prompt appears when the
// remote action is enabled, its destination contains "://", and no entry is stored for its
// credentials id.
std::vector<backup_engine::prompt> backup_engine::pending_prompts() {
    std::vector<prompt> prompts;
    auto config = catalogue_.object("config-set", "");
    std::string method = config ? config->value_or("EncryptionMethod", "0") : "0";
    if (!method.empty() && method != "0" && !passwords_.has_prefix("replication_"))
        prompts.push_back(
            {"Encryption", "Please enter the encryption password", "replication", 0, "encryption"});
    auto remote = catalogue_.object("action", "Group1Remote");
    if (remote && remote->value_or("enabled", "0") == "1") {
        std::string destination = remote->value_or("replicate.dst", "");
        if (destination.find("://") != std::string::npos) {
            std::string host = credentials_id(destination);
            if (!passwords_.find(host))
                prompts.push_back({"Server",
                                   "Please enter the user name and password for the server " + host,
                                   host, 1, "server"});
        }
    }
    return prompts;
}

// Without a username or password, it only reports: the last username, an empty password, and one
// element per pending prompt. With either, it answers just the first pending prompt, and answers
// nothing when none is pending. For example, with both prompts pending, the first answer stores
// the pass phrase and a second answer stores the server login.
std::string backup_engine::response(const command_element& command) {
    const std::string* password = command.find("password");
    const std::string* username = command.find("username");
    if (!password && !username) {
        std::string username;
        {
            std::lock_guard lock(username_mutex_);
            username = last_username_;
        }
        std::string reply =
            reply_element("response").add("username", username).add("password", "").text();
        for (const auto& pending : pending_prompts())
            reply += reply_element("prompt")
                         .add("banner", pending.banner)
                         .add("msg", pending.msg)
                         .add("NeedsUserName", pending.needs_user_name)
                         .add("forceAsk", 0)
                         .add("readResult", 0)
                         .add("object", pending.object)
                         .text();
        return reply;
    }
    auto prompts = pending_prompts();
    if (prompts.empty()) return {};
    std::string user = username ? *username : std::string();
    std::string secret = password ? *password : std::string();
    const prompt& first = prompts.front();
    // An encryption answer must pass the pass-phrase check and is stored under "replication_" plus
    // the user, with an empty username field. A server answer is stored under the host with its
    // user.
    if (first.kind == "encryption") {
        std::string refusal = pass_phrase_refusal(secret);
        if (!refusal.empty()) return error_reply(result_target_unusable, refusal);
        passwords_.put({"replication_" + user, "", secret});
    } else
        passwords_.put({first.object, user, secret});
    // Only a non-empty user name replaces the remembered one.
    if (!user.empty()) {
        std::lock_guard lock(username_mutex_);
        last_username_ = user;
    }
    return {};
}

// idstr is required. rfind at position 0 is a prefix test, so only "replication_" ids have their
// password checked as a pass phrase. A missing username or password is stored as empty.
std::string backup_engine::passwordfile(const command_element& command) {
    std::string idstr = attribute_or(command, "idstr");
    if (idstr.empty()) return error_reply(result_bad_attribute, "passwordfile without idstr");
    if (idstr.rfind("replication_", 0) == 0) {
        // A pool holding data keeps the pass phrase it was made with.
        std::string refusal = pass_phrase_refusal(attribute_or(command, "password"));
        if (!refusal.empty()) return error_reply(result_target_unusable, refusal);
    }
    passwords_.put({idstr, attribute_or(command, "username"), attribute_or(command, "password")});
    return {};
}

// A server target is tested by test_server. A folder target must be a usable folder in the ready
// state. The write test creates a fresh file with O_EXCL and mode 0600, so an existing file of
// that name fails it; the probe is removed again before the reply names the root.
std::string backup_engine::test_target(const command_element&) {
    auto s = current_settings();
    if (s->remote_on_server) return test_server(*s);
    if (!s->remote_usable())
        return error_reply(result_target_unusable,
                           "remote target is not a folder: " + s->remote_root);
    // Only the pool the engine made is a target: never one made again in its place.
    if (auto state = pool_state(*s, s->remote_root); state != pool_root_state::ready)
        return error_reply(result_target_unusable,
                           pool_root_problem("remote", s->remote_root, state));
    std::string probe = s->remote_root + "/" + temporary_name();
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return error_reply(result_target_unusable,
                           "remote target cannot be written: " + s->remote_root);
    ::close(fd);
    ::unlink(probe.c_str());
    return reply_element("test-target").add("target", s->remote_root).text();
}

}  // namespace backupengine
