#include "plugins/Backup/backup_pages.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>

#include "plugins/Backup/input_checks.h"
#include "plugins/Backup/json_writer.h"
#include "plugins/Backup/listing.h"

namespace backup {

namespace {

std::optional<ProtectionList> list_named(const std::string& name) {
    if (name == "backup") return ProtectionList::backup;
    if (name == "exclusion") return ProtectionList::exclusion;
    if (name == "scheduled") return ProtectionList::scheduled;
    return std::nullopt;
}

std::optional<int> parse_int(const std::string& text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The file on disk against its newest stored copy.
const char* file_state(const std::string& path, const PoolEntry& entry) {
    if (entry.folder) return "folder";
    if (entry.deleted) return "deleted";
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec) return "deleted";
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::file_clock::to_sys(written).time_since_epoch())
                             .count();
    if (entry.versions.empty()) return "changed";
    return entry.versions.front().mtime >= seconds ? "protected" : "changed";
}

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

BackupPages::BackupPages(AgentPort& agent, Environment env)
    : agent_(agent),
      env_(std::move(env)),
      settings_page_(agent, env_.engine_settings, [this] { return engine_needed(); }) {}

bool BackupPages::run(const Outcome& outcome, const std::string& operation, std::vector<Notice>& notices) {
    if (outcome.ok) return true;
    if (outcome.not_available)
        notices.push_back(Notice::error("NotAvailable", {operation}));
    else
        notices.push_back(Notice::error("AgentCallFailed", {operation, outcome.error}));
    return false;
}

bool BackupPages::read(const Outcome& outcome, const std::string& operation, std::vector<Notice>& notices) {
    if (outcome.ok) return true;
    if (!outcome.not_available) run(outcome, operation, notices);
    return false;
}

BackupPages::Counts BackupPages::counted_status() {
    const std::int64_t now = env_.now ? env_.now() : 0;
    if (counted_at_ >= 0 && now - counted_at_ < 5) return counts_;
    Counts c;
    std::size_t budget = 20000;  // entries looked at, so a huge tree cannot stall the worker
    std::vector<std::string> folders;
    if (auto items = agent_.list(ProtectionList::backup); items.ok()) folders = split_list(items.value);
    while (!folders.empty() && budget > 0) {
        const std::string dir = folders.back();
        folders.pop_back();
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec)) continue;
        auto text = agent_.listing(Pool::local, dir);
        if (!text.ok()) break;
        std::set<std::string> stored;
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
            if (item.is_regular_file(ec2) && !stored.count(item.path().filename().string())) ++c.pending_files;
        }
    }
    counts_ = c;
    counted_at_ = now;
    return c;
}

std::optional<Notice> BackupPages::engine_needed() {
    if (env_.engine_running && !env_.engine_running()) return Notice::error("EngineNotRunning");
    return std::nullopt;
}

std::vector<PageUpdate> BackupPages::refresh(const std::string& page) {
    if (page == "dashboard") return {dashboard()};
    if (page == "folders") return {folders()};
    if (page == "restore") return restore_.listing();
    if (page == "settings") return {settings_page_.refresh()};
    return {};
}

PageUpdate BackupPages::dashboard() {
    PageUpdate u{"dashboard", {}, {}, {}, false};
    JsonWriter w;
    w.begin_object();
    const bool running = !env_.engine_running || env_.engine_running();
    w.key("engine").value(running);
    if (!running) {
        w.end_object();
        u.data = w.str();
        return u;
    }
    if (auto s = agent_.status(); read(s.outcome, "GetStatusInformation", u.live)) {
        w.key("status");
        write_status(w, s.value);
    } else if (s.outcome.not_available) {
        // What the pools show, counted here.
        StatusRecord counted;
        counted.local_status = "Running";
        const Counts c = counted_status();
        counted.local_protected = c.protected_files;
        counted.local_pending = c.pending_files;
        w.key("status");
        write_status(w, counted);
        w.key("counted").value(true);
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
        history_.add({env_.now ? env_.now() : 0, f.local_used, f.remote_used});
    }
    w.key("chart").begin_array();
    for (const SpaceSample& s : history_.chart(120))
        w.begin_array().value(s.time).value(s.local_used).value(s.remote_used).end_array();
    w.end_array();
    // Before the first replication the agent answers with this failure: a normal state
    // that the page shows as "nothing replicated yet", not as an error.
    auto last = agent_.last_replication();
    const bool nothing_replicated = !last.outcome.ok && last.outcome.error == "No replication entry found";
    if (!nothing_replicated && read(last.outcome, "GetLastLog", u.live)) {
        const ReplicationRecord& r = last.value;
        w.key("last").begin_object().key("when").value(r.when).key("status").value(r.last_status);
        w.key("action").value(r.action).key("source").value(r.source);
        w.key("destination").value(r.destination).key("size").value(r.size).end_object();
    }
    if (auto ev = agent_.last_events(env_.event_log_path); read(ev.outcome, "GetLastEventLog", u.live)) {
        w.key("events").begin_array();
        std::size_t n = 0;
        for (const EventEntry& e : parse_events(ev.value)) {
            if (++n > 10) break;
            w.begin_object().key("action").value(e.action).key("priority").value(e.priority);
            w.key("source").value(e.source).key("when").value(e.when).end_object();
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
    const bool running = !env_.engine_running || env_.engine_running();
    w.key("engine").value(running);
    const struct {
        ProtectionList list;
        const char* key;
        const char* operation;
    } lists[] = {{ProtectionList::backup, "backup", "BackupList"},
                 {ProtectionList::exclusion, "exclusion", "ExclusionList"},
                 {ProtectionList::scheduled, "scheduled", "ScheduledBackupList"}};
    for (const auto& l : lists) {
        auto items = agent_.list(l.list);
        if (!run(items.outcome, l.operation, u.live)) continue;
        w.key(l.key).begin_array();
        for (const std::string& item : split_list(items.value)) {
            w.begin_object().key("path").value(item);
            std::error_code ec;
            const bool exists = std::filesystem::exists(item, ec);
            w.key("exists").value(exists);
            if (l.list != ProtectionList::exclusion && running) {
                // 1: the folder is in the local pool.
                auto st = agent_.directory_status(Pool::local, item);
                if (st.ok()) w.key("stored").value(st.value == 1);
            }
            w.end_object();
        }
        w.end_array();
    }
    if (running) {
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

std::vector<PageUpdate> BackupPages::click(const std::string& rest) {
    const auto link = parse_click(rest);
    if (!link) return {PageUpdate{"", {}, {Notice::error("LinkMalformed", {rest})}, {}, false}};
    return act(*link);
}

std::vector<PageUpdate> BackupPages::checkbox(const std::string& id, bool checked) {
    std::vector<Notice> notices;
    std::string page = "settings";
    if (!settings_page_.checkbox(id, checked, notices)) {
        notices.push_back(Notice::error("ActionUnknown", {id}));
        page.clear();
    }
    std::vector<PageUpdate> out{PageUpdate{"", {}, std::move(notices), {}, false}};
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
    if (RestorePage::handles(a)) return restore_.act(link);

    auto needs_engine = [&]() {
        if (auto bad = engine_needed()) {
            notices.push_back(*bad);
            return false;
        }
        return true;
    };

    if (a == "startengine") {
        page = "dashboard";
        if (env_.engine_running && env_.engine_running()) {
            notices.push_back(Notice::info("EngineAlreadyRunning"));
        } else if (!env_.start_engine) {
            notices.push_back(Notice::error("EngineStartFailed", {"no engine is installed"}));
        } else if (auto err = env_.start_engine()) {
            notices.push_back(Notice::error("EngineStartFailed", {*err}));
        } else {
            notices.push_back(Notice::info("EngineStarted"));
        }
    } else if (a == "initial" || a == "pause" || a == "pauseremote" || a == "resumeremote" || a == "abort") {
        page = "dashboard";
        if (needs_engine()) {
            if (a == "initial") {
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
        const std::string path = normalise_folder(link.arg("path"));
        if (!list) {
            notices.push_back(Notice::error("ListUnknown", {link.arg("list")}));
        } else if (auto bad = a == "add" && *list != ProtectionList::exclusion ? check_existing_item(path)
                                                                                : check_path_text(path)) {
            notices.push_back(*bad);
        } else if (needs_engine()) {
            if (a == "add") {
                if (run(agent_.add(*list, path), "AddToList", notices))
                    notices.push_back(Notice::info("ItemAdded", {path}));
            } else if (run(agent_.remove(*list, path), "RemoveFromList", notices)) {
                notices.push_back(Notice::info("ItemRemoved", {path}));
            }
        }
    } else if (a == "refresh") {
        page = link.arg("page");
    } else if (settings_page_.act(link, notices)) {
        page = "settings";
    } else {
        notices.push_back(Notice::error("ActionUnknown", {a}));
    }

    std::vector<PageUpdate> out{PageUpdate{"", {}, std::move(notices), {}, false}};
    if (!page.empty()) {
        auto more = refresh(page);
        out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return out;
}

}  // namespace backup
