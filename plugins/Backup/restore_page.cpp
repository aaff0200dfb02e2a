#include "plugins/Backup/restore_page.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "plugins/Backup/backup_pages.h"
#include "plugins/Backup/input_checks.h"
#include "plugins/Backup/json_writer.h"
#include "plugins/Backup/listing.h"

namespace backup {

namespace {

const char* pool_name(Pool pool) { return pool == Pool::local ? "local" : "remote"; }

std::optional<int> parse_int(const std::string& text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::string base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

// Runs one agent call; its failure becomes an error notice naming `operation`.
bool run(const Outcome& outcome, const std::string& operation, std::vector<Notice>& notices) {
    if (outcome.ok) return true;
    if (outcome.not_available)
        notices.push_back(Notice::error("NotAvailable", {operation}));
    else
        notices.push_back(Notice::error("AgentCallFailed", {operation, outcome.error}));
    return false;
}

std::optional<Notice> engine_needed(const Environment& env) {
    if (env.engine_running && !env.engine_running()) return Notice::error("EngineNotRunning");
    return std::nullopt;
}

}  // namespace

bool RestorePage::handles(const std::string& a) {
    return a == "browse" || a == "restore" || a == "restoredeleted" || a == "purge" ||
           a == "purgefile";
}

std::vector<PageUpdate> RestorePage::listing() {
    const std::uint64_t seq = ++sequence_;
    PageUpdate head{"restore", {}, {}, {}, false};
    auto header = [&](JsonWriter& w) {
        w.key("seq").value(seq).key("pool").value(pool_name(pool_)).key("dir").value(dir_);
    };
    if (dir_.empty()) {
        // The starting points: the protected folders.
        JsonWriter w;
        w.begin_object();
        header(w);
        w.key("roots").begin_array();
        if (auto items = agent_.list(ProtectionList::backup);
            run(items.outcome, "BackupList", head.live))
            for (const std::string& item : split_list(items.value)) w.value(item);
        w.end_array()
            .key("rows")
            .begin_array()
            .end_array()
            .key("offset")
            .value(0)
            .key("total")
            .value(0);
        w.end_object();
        head.data = w.str();
        return {head};
    }
    if (auto bad = engine_needed(env_)) {
        head.live.push_back(*bad);
    }
    auto text = agent_.listing(pool_, dir_);
    std::vector<PoolEntry> entries;
    if (run(text.outcome,
            pool_ == Pool::local ? "GetLocalDirectoryListingString"
                                 : "GetRemoteDirectoryListingString",
            head.live)) {
        bool complete = true;
        entries = parse_listing(text.value, &complete);
        if (!complete) head.live.push_back(Notice::error("ListingIncomplete", {dir_}));
    }
    std::vector<PageUpdate> updates;
    std::size_t offset = 0;
    do {
        const std::size_t count =
            std::min(entries.size() - offset, offset == 0 ? kFirstRows : kRowsPerUpdate);
        JsonWriter w;
        w.begin_object();
        header(w);
        w.key("offset").value(static_cast<std::int64_t>(offset));
        w.key("total").value(static_cast<std::int64_t>(entries.size()));
        w.key("rows").begin_array();
        for (std::size_t i = offset; i < offset + count; ++i) {
            const PoolEntry& e = entries[i];
            w.begin_array().value(e.name).value(e.folder).value(file_state(join(dir_, e.name), e));
            w.begin_array();
            for (const StoredVersion& v : e.versions)
                w.begin_array().value(v.version).value(v.size).value(v.mtime).end_array();
            w.end_array().end_array();
        }
        w.end_array().end_object();
        PageUpdate u{"restore", w.str(), {}, {}, false};
        if (offset == 0) {
            u.live = std::move(head.live);
        }
        offset += count;
        u.more = offset < entries.size();
        updates.push_back(std::move(u));
    } while (offset < entries.size());
    return updates;
}

std::vector<PageUpdate> RestorePage::act(const PageLink& link) {
    std::vector<Notice> notices;
    std::string page;  // the page whose data the action changes
    const std::string& a = link.action;

    auto needs_engine = [&]() {
        if (auto bad = engine_needed(env_)) {
            notices.push_back(*bad);
            return false;
        }
        return true;
    };
    auto pool_arg = [&](Pool& pool) {
        const std::string p = link.arg("pool");
        if (p == "local" || p.empty())
            pool = Pool::local;
        else if (p == "remote")
            pool = Pool::remote;
        else {
            notices.push_back(Notice::error("PoolUnknown", {p}));
            return false;
        }
        return true;
    };

    if (a == "browse") {
        page = "restore";
        Pool pool = pool_;
        const std::string dir = normalise_folder(link.arg("dir"));
        if (pool_arg(pool)) {
            if (!dir.empty()) {
                if (auto bad = check_path_text(dir)) {
                    notices.push_back(*bad);
                    page.clear();
                } else {
                    pool_ = pool;
                    dir_ = dir;
                }
            } else {
                pool_ = pool;
                dir_.clear();
            }
        }
    } else if (a == "restore" || a == "restoredeleted") {
        page = "restore";
        Pool pool = Pool::local;
        const std::string to = normalise_folder(link.arg("to"));
        const std::string file =
            a == "restore" ? link.arg("file") : normalise_folder(link.arg("dir"));
        std::optional<int> version;
        bool ok = pool_arg(pool);
        if (ok && link.has("version") && !link.arg("version").empty()) {
            version = parse_int(link.arg("version"));
            if (!version || (*version > 0 && pool == Pool::local)) {
                notices.push_back(Notice::error("VersionInvalid", {link.arg("version")}));
                ok = false;
            }
        }
        if (ok) {
            if (auto bad = check_path_text(file)) {
                notices.push_back(*bad);
                ok = false;
            } else if (!to.empty()) {
                if (auto bad2 = check_existing_folder(to)) {
                    notices.push_back(*bad2);
                    ok = false;
                }
            }
        }
        if (ok && needs_engine()) {
            if (a == "restore") {
                const std::string destination = to.empty() ? file : join(to, base_name(file));
                if (run(agent_.restore(pool, file, destination, version), "Restore", notices))
                    notices.push_back(Notice::info("Restored", {file, destination}));
            } else {
                const std::string destination = to.empty() ? file : to;
                if (run(agent_.restore_deleted(file, destination), "RestoreDeletedFiles", notices))
                    notices.push_back(Notice::info("DeletedRestored", {file, destination}));
            }
        }
    } else if (a == "purge" || a == "purgefile") {
        page = "restore";
        const std::string file = link.arg("file");
        std::optional<int> version;
        bool ok = true;
        if (auto bad = check_path_text(file)) {
            notices.push_back(*bad);
            ok = false;
        } else if (a == "purge") {
            version = parse_int(link.arg("version"));
            if (!version) {
                notices.push_back(Notice::error("VersionInvalid", {link.arg("version")}));
                ok = false;
            }
        }
        if (ok && needs_engine()) {
            const bool done =
                a == "purge"
                    ? run(agent_.purge_version(file, *version), "PurgeRemoteFileVersion", notices)
                    : run(agent_.purge_file(file, link.arg("folder") == "1"), "PurgeFile", notices);
            if (done) notices.push_back(Notice::info("Purged", {file}));
        }
    }

    std::vector<PageUpdate> out{PageUpdate{"", {}, std::move(notices), {}, false}};
    if (!page.empty()) {
        auto more = listing();
        out.insert(out.end(), std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
    }
    return out;
}

}  // namespace backup
