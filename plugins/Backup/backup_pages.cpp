/*
 * Turns agent answers into page updates, and user links into agent calls. refresh() picks the
 * page; when the engine is known to be stopped it returns a stopped-engine update without asking
 * the agent. dashboard() and folders() write their data as JSON, and a failed agent call becomes a
 * live notice rather than ending the page. click() parses a link and act() routes it to the
 * restore page, the settings page or its own handlers; each action yields a first update marked
 * done with its notices, then a refresh of the page it changed. When the agent has no status
 * member, counted_status() walks the local pool itself.
 */
#include "plugins/Backup/backup_pages.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "plugins/Backup/event_sentences.h"
#include "plugins/Backup/failed_call.h"
#include "plugins/Backup/input_checks.h"
#include "plugins/Backup/json_writer.h"
#include "plugins/Backup/listing.h"

namespace backup {

namespace {

// Maps a link's list argument to a protection list; any other text, empty included, gives nullopt
// and act() reports ListUnknown.
std::optional<ProtectionList> list_named(const std::string& name) {
    if (name == "backup") return ProtectionList::backup;
    if (name == "exclusion") return ProtectionList::exclusion;
    if (name == "scheduled") return ProtectionList::scheduled;
    return std::nullopt;
}

// Accepts only a whole decimal int with an optional minus: "12" gives 12, while "12a", "+3", "" or
// a value beyond int range give nullopt.
std::optional<int> parse_int(const std::string& text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Joins with exactly one slash: ("/a", "b") and ("/a/", "b") both give "/a/b"; an empty folder
// gives the bare name.
std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The file on disk against its newest stored copy.
const char* file_state(const std::string& path, const PoolEntry& entry) {
    // Folders and entries the pool marks deleted are answered before the disk is read.
    if (entry.folder) return "folder";
    if (entry.deleted) return "deleted";
    std::error_code ec;
    // A path whose write time cannot be read, such as a file removed from disk, counts as deleted.
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec) return "deleted";
    // Whole seconds since the Unix epoch, to compare with the stored version's mtime.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::file_clock::to_sys(written).time_since_epoch())
                             .count();
    // A file with no stored version still waits for a copy.
    if (entry.versions.empty()) return "changed";
    // The first version is taken as the newest: mtime 100 against a disk time of 100 is protected,
    // 99 against 100 is changed.
    return entry.versions.front().mtime >= seconds ? "protected" : "changed";
}

// Writes the status fields the pages use; the vault counts and the pool names are not written.
void write_status(JsonWriter& w, const StatusRecord& s) {
    w.begin_object();
    w.key("localStatus").value(s.local_status).key("remoteStatus").value(s.remote_status);
    w.key("vaultStatus").value(s.vault_status).key("backupStatus").value(s.backup_status);
    w.key("backupLast").value(s.backup_last).key("backupSchedule").value(s.backup_schedule);
    w.key("bytesInUse").value(s.bytes_in_use).key("bytesPending").value(s.bytes_pending);
    w.key("percent").value(s.backup_percent);
    w.key("localProtected").value(s.local_protected).key("localPending").value(s.local_pending);
    w.key("remoteProtected").value(s.remote_protected).key("remotePending").value(s.remote_pending);
    w.end_object();
}

}  // namespace

// The lambda captures this, so a BackupPages must not be copied or moved once the settings page
// holds it.
BackupPages::BackupPages(AgentPort& agent, Environment env)
    : agent_(agent),
      env_(std::move(env)),
      settings_page_(agent, env_.engine_settings, [this] { return engine_needed(); }) {}

// For actions: any failure, an unavailable member included, becomes a notice naming the operation;
// returns whether the call succeeded.
bool BackupPages::run(const Outcome& outcome, const std::string& operation, std::vector<Notice>& notices) {
    if (outcome.ok) return true;
    notices.push_back(failed_call(outcome, operation));
    return false;
}

// For reads: a member the agent does not implement is skipped without a notice, so the page just
// omits that section; other failures are reported as run() reports them.
bool BackupPages::read(const Outcome& outcome, const std::string& operation, std::vector<Notice>& notices) {
    if (outcome.ok) return true;
    if (!outcome.not_available) run(outcome, operation, notices);
    return false;
}

// Counts are reused while fewer than five units of env_.now have passed since the last count; a
// negative counted_at_ forces a count.
BackupPages::Counts BackupPages::counted_status() {
    const std::int64_t now = env_.now ? env_.now() : 0;
    if (counted_at_ >= 0 && now - counted_at_ < 5) return counts_;
    Counts c;
    // The budget is shared by pool entries and disk entries across all folders, so a walk cut
    // short gives lower counts, not an error.
    std::size_t budget = 20000;  // entries looked at, so a huge tree cannot stall the worker
    std::vector<std::string> folders;
    // A failed read of the backup list leaves no folders, and the counts come out as zero.
    if (auto items = agent_.list(ProtectionList::backup); items.ok()) folders = split_list(items.value);
    // Depth first: stored subfolders are pushed onto and popped from the back.
    while (!folders.empty() && budget > 0) {
        const std::string dir = folders.back();
        folders.pop_back();
        std::error_code ec;
        // Folders that are no longer directories on disk are skipped.
        if (!std::filesystem::is_directory(dir, ec)) continue;
        auto text = agent_.listing(Pool::local, dir);
        // A failed listing ends the whole walk and keeps what was counted so far.
        if (!text.ok()) break;
        std::set<std::string> stored;
        // Stored names are remembered so that the disk scan below counts only files that have no
        // copy.
        for (const PoolEntry& e : parse_listing(text.value)) {
            if (budget == 0) break;
            --budget;
            stored.insert(e.name);
            if (e.folder) {
                folders.push_back(join(dir, e.name));
            } else if (std::string_view(file_state(join(dir, e.name), e)) == "protected") {
                ++c.protected_files;
            } else if (std::string_view(file_state(join(dir, e.name), e)) == "changed") {
                ++c.pending_files;
            }
        }
        // Files on disk that have no copy yet wait for one.
        for (const auto& item : std::filesystem::directory_iterator(dir, ec)) {
            if (budget == 0) break;
            --budget;
            std::error_code ec2;
            // Only regular files count; subfolders on disk with no stored copy are never walked.
            if (item.is_regular_file(ec2) && !stored.count(item.path().filename().string())) ++c.pending_files;
        }
    }
    // The counts are stored with their time even when the budget ran out.
    counts_ = c;
    counted_at_ = now;
    return c;
}

// Only an engine known to be stopped blocks; without an engine_running callback, engine work is
// always allowed.
std::optional<Notice> BackupPages::engine_needed() {
    if (env_.engine_running && !env_.engine_running()) return Notice::error("EngineNotRunning");
    return std::nullopt;
}

// Unknown page names yield no updates at all, not even an engine state.
std::vector<PageUpdate> BackupPages::refresh(const std::string& page) {
    if (page != "dashboard" && page != "folders" && page != "restore" && page != "settings")
        return {};
    // A stopped engine has nothing to read: the page keeps what it shows, marked as
    // old, under the engine banner. Asking the agent would only give empty answers.
    if (env_.engine_running && !env_.engine_running()) {
        // No data, notices or done flag are set; only the engine state changes.
        PageUpdate u{page, {}, {}, {}, false};
        u.engine = EngineState::stopped;
        return {u};
    }
    std::vector<PageUpdate> out;
    // restore_.listing() may give several updates or none, while the other pages give exactly one.
    if (page == "dashboard")
        out = {dashboard()};
    else if (page == "folders")
        out = {folders()};
    else if (page == "restore")
        out = restore_.listing();
    else
        out = {settings_page_.refresh()};
    // A listing may have gone to the page already, piece by piece.
    if (out.empty()) out.emplace_back();
    // Only the first update carries the answering state; for an empty restore listing, an empty
    // update is added just to carry it.
    out.front().engine = EngineState::answering;
    return out;
}

// Each section is written only when its read succeeded, so the page must treat every key except
// engine and chart as optional.
PageUpdate BackupPages::dashboard() {
    PageUpdate u{"dashboard", {}, {}, {}, false};
    JsonWriter w;
    w.begin_object();
    // Written as true because refresh() handles the stopped case before this runs.
    w.key("engine").value(true);
    // Nothing chosen yet: the page leads to choosing folders instead of reporting on
    // work that never started.
    if (auto items = agent_.list(ProtectionList::backup); items.ok())
        w.key("items").value(static_cast<std::int64_t>(split_list(items.value).size()));
    // Handed to client_path_of and describe_event; they stay empty when status is not read.
    std::vector<std::string> pool_roots;
    if (auto s = agent_.status(); read(s.outcome, "GetStatusInformation", u.live)) {
        w.key("status");
        write_status(w, s.value);
        // The pause flags compare the agent's text exactly, so only "Paused" counts.
        w.key("localPaused").value(s.value.local_status == "Paused");
        w.key("remotePaused").value(s.value.remote_status == "Paused");
        // Remote counts as set up for any remote status other than empty or "Disabled".
        w.key("remoteSetUp")
            .value(!s.value.remote_status.empty() && s.value.remote_status != "Disabled");
        pool_roots = {s.value.local_pool, s.value.server_pool};
    } else if (s.outcome.not_available) {
        // What the pools show, counted here.
        StatusRecord counted;
        // The status texts stay empty except local "Running", and "counted" tells the page the
        // figures were counted here.
        counted.local_status = "Running";
        const Counts c = counted_status();
        counted.local_protected = c.protected_files;
        counted.local_pending = c.pending_files;
        w.key("status");
        write_status(w, counted);
        w.key("counted").value(true);
    }
    if (env_.extras) {
        // What the engine could not protect, with its reason, so no "pending" stands
        // unexplained.
        if (auto failed = env_.extras->failed_items();
            read(failed.outcome, "FailedItems", u.live)) {
            // failedCount is the full total, while at most 20 items are written: n reaches 21 on
            // the item that stops the loop.
            w.key("failedCount").value(static_cast<std::int64_t>(failed.value.size()));
            w.key("failed").begin_array();
            std::size_t n = 0;
            for (const FailedItem& f : failed.value) {
                if (++n > 20) break;
                w.begin_object().key("path").value(client_path_of(f.path, pool_roots));
                w.key("reason").value(f.reason).key("queue").value(f.queue).end_object();
            }
            w.end_array();
        }
        // Copies waiting for a server that cannot be reached: said, not just counted.
        if (auto problem = env_.extras->remote_problem(); problem.ok())
            w.key("remoteProblem").value(problem.value);
    }
    if (auto t = agent_.threads(); read(t.outcome, "GetAllThreadInformation", u.live)) {
        w.key("threads").begin_array();
        for (const ThreadRecord& r : t.value) {
            w.begin_object().key("name").value(r.name).key("status").value(r.status);
            w.key("source").value(r.source).key("size").value(r.size).key("action").value(r.action);
            w.key("priority").value(r.priority).key("protected").value(r.protected_files);
            w.key("pending").value(r.pending_files).key("percent").value(r.percent).end_object();
        }
        w.end_array();
    }
    if (auto sp = agent_.space(); read(sp.outcome, "Space", u.live)) {
        const SpaceFigures& f = sp.value;
        w.key("space").begin_object().key("localUsed").value(f.local_used);
        w.key("localAllocated").value(f.local_allocated).key("remoteUsed").value(f.remote_used);
        w.key("remoteAllocated").value(f.remote_allocated).end_object();
        // Each successful space read adds one sample, stamped with env_.now or 0 when there is no
        // clock.
        history_.add({env_.now ? env_.now() : 0, f.local_used, f.remote_used});
    }
    w.key("chart").begin_array();
    // The chart is written even when space failed, from the samples the history already holds.
    for (const SpaceSample& s : history_.chart(120))
        w.begin_array().value(s.time).value(s.local_used).value(s.remote_used).end_array();
    w.end_array();
    // Before the first replication the agent answers with this failure: a normal state
    // that the page shows as "nothing replicated yet", not as an error.
    auto last = agent_.last_replication();
    // Matched on the exact error text; any other failure, or an unavailable member, goes through
    // read().
    const bool nothing_replicated = !last.outcome.ok && last.outcome.error == "No replication entry found";
    if (!nothing_replicated && read(last.outcome, "GetLastLog", u.live)) {
        const ReplicationRecord& r = last.value;
        // The last replication is shaped as an event entry (action, priority as text, source,
        // time) so it reads like the event list.
        const EventLine line =
            describe_event({r.action, std::to_string(r.priority), r.source, r.when}, pool_roots);
        w.key("last").begin_object().key("when").value(r.when).key("what").value(line.what);
        w.key("name").value(line.name).key("path").value(line.path);
        // failed is true only for the exact status "FAILED".
        w.key("failed").value(r.last_status == "FAILED").key("size").value(r.size).end_object();
    }
    // At most the first 10 parsed events are written.
    if (auto ev = agent_.last_events(env_.event_log_path); read(ev.outcome, "GetLastEventLog", u.live)) {
        w.key("events").begin_array();
        std::size_t n = 0;
        for (const EventEntry& e : parse_events(ev.value)) {
            if (++n > 10) break;
            const EventLine line = describe_event(e, pool_roots);
            w.begin_object().key("what").value(line.what).key("name").value(line.name);
            w.key("path").value(line.path).key("when").value(line.when).end_object();
        }
        w.end_array();
    }
    w.end_object();
    u.data = w.str();
    return u;
}

PageUpdate BackupPages::folders() {
    PageUpdate u{"folders", {}, {}, {}, false};
    JsonWriter w;
    w.begin_object();
    // Read once, so every list is written under the same answer; with no engine_running callback
    // the engine counts as running.
    const bool running = !env_.engine_running || env_.engine_running();
    w.key("engine").value(running);
    const struct {
        ProtectionList list;
        const char* key;
        const char* operation;
    } lists[] = {{ProtectionList::backup, "backup", "BackupList"},
                 {ProtectionList::exclusion, "exclusion", "ExclusionList"},
                 {ProtectionList::scheduled, "scheduled", "ScheduledBackupList"}};
    // A listed item the engine could not protect (a link, an unreadable folder) says so.
    std::map<std::string, std::string> failed;
    // Failures are keyed by the path the engine reports, and items are looked up after
    // normalise_folder, so both must use the same form.
    if (env_.extras && running)
        if (auto f = env_.extras->failed_items(); f.ok())
            for (const FailedItem& item : f.value) failed.emplace(item.path, item.reason);
    for (const auto& l : lists) {
        auto items = agent_.list(l.list);
        // A failed list read adds a notice and leaves that list's key out; unlike read(), an
        // unavailable member is reported too.
        if (!run(items.outcome, l.operation, u.live)) continue;
        w.key(l.key).begin_array();
        for (const std::string& item : split_list(items.value)) {
            w.begin_object().key("path").value(item);
            std::error_code ec;
            // Existence is checked on disk for every item; an error counts as missing.
            const bool exists = std::filesystem::exists(item, ec);
            w.key("exists").value(exists);
            // Exclusions get no stored or failed fields, and no item gets them while the engine is
            // down.
            if (l.list != ProtectionList::exclusion && running) {
                // 1: the folder is in the local pool.
                auto st = agent_.directory_status(Pool::local, item);
                // A failed directory_status read simply leaves stored out.
                if (st.ok()) w.key("stored").value(st.value == 1);
                if (const auto f = failed.find(normalise_folder(item)); f != failed.end())
                    w.key("failed").value(f->second);
            }
            w.end_object();
        }
        w.end_array();
    }
    if (running) {
        // A status failure other than not-available leaves the totals out, without a notice.
        if (auto s = agent_.status(); s.ok()) {
            w.key("protected").value(s.value.local_protected).key("pending").value(s.value.local_pending);
        } else if (s.outcome.not_available) {
            const Counts c = counted_status();
            w.key("protected").value(c.protected_files).key("pending").value(c.pending_files);
        }
    }
    w.end_object();
    u.data = w.str();
    return u;
}

// A link parse_click cannot read becomes one done update with no page, carrying the raw text as
// detail.
std::vector<PageUpdate> BackupPages::click(const std::string& rest) {
    const auto link = parse_click(rest);
    if (!link) {
        PageUpdate u{"", {}, {Notice::error("LinkMalformed").with_detail(rest)}, {}, false};
        u.done = true;
        return {u};
    }
    return act(*link);
}

// Checkboxes go to the settings page only; an id it does not take is reported as unknown and
// nothing is refreshed, otherwise a settings refresh follows the done update.
std::vector<PageUpdate> BackupPages::checkbox(const std::string& id, bool checked) {
    std::vector<Notice> notices;
    std::string page = "settings";
    if (!settings_page_.checkbox(id, checked, notices)) {
        notices.push_back(Notice::error("ActionUnknown").with_detail(id));
        page.clear();
    }
    std::vector<PageUpdate> out{PageUpdate{"", {}, std::move(notices), {}, false}};
    out.front().done = true;
    if (!page.empty()) {
        auto more = refresh(page);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

std::vector<PageUpdate> BackupPages::act(const PageLink& link) {
    std::vector<Notice> notices;
    std::string page;  // the page whose data the action changes
    const std::string& a = link.action;
    if (RestorePage::handles(a)) {
        auto out = restore_.act(link);
        if (out.empty()) out.emplace_back();
        out.front().done = true;  // the page's busy button is released
        // Restore updates that name a page but set no engine state get one here, since they do not
        // pass through refresh().
        const bool running = !env_.engine_running || env_.engine_running();
        for (PageUpdate& u : out)
            if (!u.page.empty() && u.engine == EngineState::unknown)
                u.engine = running ? EngineState::answering : EngineState::stopped;
        return out;
    }

    // Adds EngineNotRunning to the notices and returns false when the engine is known to be
    // stopped.
    auto needs_engine = [&]() {
        if (auto bad = engine_needed()) {
            notices.push_back(*bad);
            return false;
        }
        return true;
    };

    if (a == "startengine") {
        page = "dashboard";
        // An engine already running is reported as info and is not started a second time.
        if (env_.engine_running && env_.engine_running()) {
            notices.push_back(Notice::info("EngineAlreadyRunning"));
        } else if (!env_.start_engine) {
            notices.push_back(
                Notice::error("EngineStartFailed").with_detail("no engine is installed"));
        } else if (auto err = env_.start_engine()) {
            notices.push_back(Notice::error("EngineStartFailed").with_detail(*err));
        } else {
            notices.push_back(Notice::info("EngineStarted"));
        }
    } else if (a == "initial" || a == "pause" || a == "resumelocal" || a == "pauseremote" ||
               a == "resumeremote" || a == "abort") {
        page = "dashboard";
        if (needs_engine()) {
            if (a == "resumelocal") {
                // Resuming local backup goes through the extras channel, not the agent port;
                // without extras it is reported as not available.
                if (!env_.extras)
                    notices.push_back(Notice::error("NotAvailable")
                                          .with_detail("ResumeBackup: no engine channel"));
                else if (run(env_.extras->resume_local(), "ResumeBackup", notices))
                    notices.push_back(Notice::info("BackupResumed"));
            } else if (a == "initial") {
                if (run(agent_.initial_backup(), "PerformInitialBackup", notices))
                    notices.push_back(Notice::info("InitialStarted"));
            } else if (a == "pause") {
                if (run(agent_.pause_backup(), "PauseBackup", notices)) notices.push_back(Notice::info("BackupPaused"));
            } else if (a == "pauseremote") {
                if (run(agent_.pause_remote(), "PauseRemoteBackup", notices))
                    notices.push_back(Notice::info("RemotePaused"));
            } else if (a == "resumeremote") {
                if (run(agent_.resume_remote(), "ResumeRemoteBackup", notices))
                    notices.push_back(Notice::info("RemoteResumed"));
            } else {
                // Without a queue argument the abort goes to queue "5"; the queue must parse as an
                // int, but the agent gets the original text.
                const std::string queue = link.has("queue") ? link.arg("queue") : "5";
                if (!parse_int(queue)) {
                    notices.push_back(Notice::error("QueueInvalid", {queue}));
                } else if (run(agent_.abort_queue(queue), "AbortQueue", notices)) {
                    notices.push_back(Notice::info("QueueAborted", {queue}));
                }
            }
        }
    } else if (a == "add" || a == "remove") {
        page = "folders";
        const auto list = list_named(link.arg("list"));
        // Normalised first, so the checks, the duplicate search and the agent all see the same
        // form.
        const std::string path = normalise_folder(link.arg("path"));
        // Checks run in order: list name, path, engine, duplicates. Additions to the backup and
        // scheduled lists must exist on disk, while exclusions and removals need only valid path
        // text, so a vanished folder can still be removed.
        if (!list) {
            notices.push_back(Notice::error("ListUnknown", {link.arg("list")}));
        } else if (auto bad = a == "add" && *list != ProtectionList::exclusion ? check_existing_item(path)
                                                                                : check_path_text(path)) {
            notices.push_back(*bad);
        } else if (needs_engine()) {
            if (a == "add") {
                // Duplicates and items under a listed folder are refused before the agent is
                // asked.
                if (auto covered = already_covered(*list, path)) {
                    notices.push_back(*covered);
                } else if (run(agent_.add(*list, path), "AddToList", notices)) {
                    notices.push_back(
                        Notice::info(*list == ProtectionList::exclusion   ? "ExclusionAdded"
                                     : *list == ProtectionList::scheduled ? "ScheduledAdded"
                                                                          : "ItemAdded",
                                     {path}));
                }
            } else if (run(agent_.remove(*list, path), "RemoveFromList", notices)) {
                notices.push_back(
                    Notice::info(*list == ProtectionList::exclusion   ? "ExclusionRemoved"
                                 : *list == ProtectionList::scheduled ? "ScheduledRemoved"
                                                                      : "ItemRemoved",
                                 {path}));
            }
        }
    } else if (a == "refresh" || a == "retry") {
        // An unknown page name gives only the done update, since refresh() returns nothing for it.
        page = link.arg("page");
    } else if (settings_page_.act(link, notices)) {
        page = "settings";
    } else {
        notices.push_back(Notice::error("ActionUnknown").with_detail(a));
    }

    std::vector<PageUpdate> out{PageUpdate{"", {}, std::move(notices), {}, false}};
    // Only the first update is marked done, which releases the page's busy button as in the
    // restore branch.
    out.front().done = true;
    // The page shows what the engine holds after the action, whatever it answered.
    if (!page.empty()) {
        auto more = refresh(page);
        out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return out;
}

// For exclusions only an exact duplicate is refused; the other lists also refuse a path inside a
// listed folder.
std::optional<Notice> BackupPages::already_covered(ProtectionList list, const std::string& path) {
    // True when p lies strictly below item: "/a" holds "/a/b" but not "/ab" or "/a" itself, and
    // "/" holds every path longer than "/".
    auto inside = [](const std::string& item, const std::string& p) {
        return item == "/" ? p.size() > 1
                           : p.size() > item.size() && p.compare(0, item.size(), item) == 0 &&
                                 p[item.size()] == '/';
    };
    auto items = agent_.list(list);
    if (!items.ok()) return std::nullopt;  // the engine decides; its answer is shown
    for (const std::string& item : split_list(items.value)) {
        // Both sides are compared normalised, but InsideListed names the item as the agent stores
        // it.
        if (normalise_folder(item) == path) return Notice::error("AlreadyListed", {path});
        if (list != ProtectionList::exclusion && inside(normalise_folder(item), path))
            return Notice::error("InsideListed", {path, item});
    }
    return std::nullopt;
}

}  // namespace backup
