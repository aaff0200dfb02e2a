/*
 * Builds the restore page: it lists the stored entries of the local or remote pool under a folder,
 * optionally searching below it, and carries out restore, restore-deleted and purge actions sent
 * as page links. RestorePage keeps the pool, folder, search text and a sequence counter between
 * calls. act checks the link's arguments, calls the agent and collects notices. It sends those
 * notices as one update and then relists through list_into when the listing may have changed.
 * Every update passes through emit, which sends it at once when env_.send_now is set and otherwise
 * gathers it into the returned vector. Actions that would overwrite files, or bring deleted files
 * back, first send an "ask" update carrying the link's arguments plus a consent key set to "1", so
 * the page can repeat the action once the user agrees.
 */
#include "plugins/Backup/failed_call.h"
#include "plugins/Backup/restore_page.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <deque>
#include <filesystem>
#include <system_error>

#include "plugins/Backup/backup_pages.h"
#include "plugins/Backup/input_checks.h"
#include "plugins/Backup/json_writer.h"
#include "plugins/Backup/listing.h"
#include "plugins/Backup/restore_plan.h"

namespace backup {

namespace {

namespace fs = std::filesystem;

// Files named in a question; the page says how many more there are.
constexpr std::size_t kNamedInQuestion = 20;

const char* pool_name(Pool pool) { return pool == Pool::local ? "local" : "remote"; }
// The operation name handed to run, so a failed listing's notice names the agent call it came
// from.
const char* listing_call(Pool pool) {
    return pool == Pool::local ? "GetLocalDirectoryListingString"
                               : "GetRemoteDirectoryListingString";
}

// Only a number filling the whole text is accepted: "12a", "", " 12" and "+5" give nullopt, as
// does a value out of range. For signed types "-1" parses to -1.
template <class Number>
std::optional<Number> parse_number(const std::string& text) {
    Number value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "a/b/c.txt" gives "c.txt", a path with no slash is returned whole, and "a/" gives "".
std::string base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// join("", "x") is "x", join("a/", "x") is "a/x" and join("a", "x") is "a/x", so no doubled or
// leading slash is added.
std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (name.empty()) return folder;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string lower(std::string text) {
    // Goes through unsigned char because std::tolower on a negative char value is undefined.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "/"-separated entry names (no name holds a "/"), empty parts dropped.
std::vector<std::string> split_names(const std::string& text) {
    std::vector<std::string> names;
    std::size_t from = 0;
    // Runs until from passes the end so the last part is taken. "a//b/" gives "a" and "b", since
    // the empty parts between and after slashes are skipped.
    while (from <= text.size()) {
        const std::size_t slash = std::min(text.find('/', from), text.size());
        if (slash > from) names.push_back(text.substr(from, slash - from));
        from = slash + 1;
    }
    return names;
}

// The file on disk: whether it is there, and its size and time when it is a file.
struct OnDisk {
    bool exists = false, folder = false;
    // -1 and 0 stay when the path is missing, is not a regular file, or its size or time cannot be
    // read.
    std::int64_t size = -1, mtime = 0;
};

// fs::status follows symlinks; any error reading the status counts as nothing on disk.
OnDisk on_disk(const std::string& path) {
    OnDisk d;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return d;
    d.exists = true;
    d.folder = fs::is_directory(status);
    // Folders and other non-regular files keep size -1 and mtime 0.
    if (!fs::is_regular_file(status)) return d;
    const auto size = fs::file_size(path, ec);
    if (!ec) d.size = static_cast<std::int64_t>(size);
    const auto written = fs::last_write_time(path, ec);
    // Converted through file_clock::to_sys to whole seconds of system_clock time, the unit the
    // stored versions' mtimes are compared in.
    if (!ec)
        d.mtime = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::file_clock::to_sys(written).time_since_epoch())
                      .count();
    return d;
}

// One row of a listing: name, folder, state, and the versions offered, each
// [number, size, mtime, 1 for the copy the file on disk holds].
void write_row(JsonWriter& w, const std::string& name, const std::string& path,
               const PoolEntry& e) {
    const OnDisk disk = on_disk(path);
    // Folder entries offer no versions.
    const std::vector<StoredVersion> versions =
        e.folder ? std::vector<StoredVersion>{} : offered_versions(e);
    const char* state = "deleted";
    if (e.folder) {
        state = disk.folder ? "folder" : "deleted";
    } else if (disk.exists && !disk.folder) {
        // With the first offered version at mtime 1000, a file on disk at 900 is "protected" and
        // one at 1100 is "changed". A missing file, or a folder standing where a file was, stays
        // "deleted".
        state = !versions.empty() && versions.front().mtime >= disk.mtime ? "protected" : "changed";
    }
    w.begin_array().value(name).value(e.folder).value(state).begin_array();
    for (const StoredVersion& v : versions) {
        // Both mtime and size must match the disk file for a version to be marked as the one on
        // disk.
        const bool current = disk.exists && v.mtime == disk.mtime && v.size == disk.size;
        w.begin_array()
            .value(v.version)
            .value(v.size)
            .value(v.mtime)
            .value(current ? 1 : 0)
            .end_array();
    }
    w.end_array().end_array();
}

// Every link argument except "preview" is copied, and the added key is set to "1", so repeating
// the action from the page runs it for real with consent given.
void write_args(JsonWriter& w, const PageLink& link, const char* added) {
    w.begin_object();
    for (const auto& [name, value] : link.args)
        if (name != "preview") w.key(name).value(value);
    if (added) w.key(added).value("1");
    w.end_object();
}

std::optional<Notice> engine_needed(const Environment& env) {
    // An Environment without an engine_running check counts as running.
    if (env.engine_running && !env.engine_running()) return Notice::error("EngineNotRunning");
    return std::nullopt;
}

}  // namespace

// Each name here has its own branch in act.
bool RestorePage::handles(const std::string& a) {
    return a == "browse" || a == "search" || a == "restore" || a == "restoreitems" ||
           a == "restoredeleted" || a == "purge" || a == "purgefile";
}

// With send_now each update leaves at once, one per call, and out stays untouched.
void RestorePage::emit(std::vector<PageUpdate>& out, PageUpdate update) const {
    if (env_.send_now) {
        std::vector<PageUpdate> one;
        one.push_back(std::move(update));
        env_.send_now(std::move(one));
    } else {
        out.push_back(std::move(update));
    }
}

// Turns a failed outcome into a notice naming the operation; returns outcome.ok so callers can act
// only on success.
bool RestorePage::run(const Outcome& outcome, const std::string& operation,
                      std::vector<Notice>& notices) {
    if (outcome.ok) return true;
    notices.push_back(failed_call(outcome, operation));
    return false;
}

std::vector<PageUpdate> RestorePage::listing() {
    std::vector<PageUpdate> out;
    list_into(out);
    return out;
}

void RestorePage::list_into(std::vector<PageUpdate>& out) {
    // All updates of one listing carry the same seq, one more than the previous listing's.
    const std::uint64_t seq = ++sequence_;
    // head.live gathers the notices that travel with the first update.
    PageUpdate head{"restore", {}, {}, {}, false};
    auto header = [&](JsonWriter& w) {
        w.key("seq").value(seq).key("pool").value(pool_name(pool_)).key("dir").value(dir_);
        w.key("search").value(search_);
    };
    // No folder chosen: the page gets the roots with no rows, and the engine is not checked.
    if (dir_.empty()) {
        // The starting points: the protected folders.
        JsonWriter w;
        w.begin_object();
        header(w);
        w.key("roots").begin_array();
        // A failed BackupList call leaves the roots array empty and adds its notice.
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
        emit(out, std::move(head));
        return;
    }
    // A stopped engine is reported, but the listing is still attempted.
    if (auto bad = engine_needed(env_)) head.live.push_back(*bad);

    // (name shown, entry): the folder's entries, or what a search found below it.
    std::vector<std::pair<std::string, PoolEntry>> rows;
    // Breadth-first walk; each queued path is relative to dir_, and "" stands for dir_ itself.
    std::deque<std::string> folders{""};
    // The budget counts entries examined, not matches.
    std::size_t budget = kSearchLimit;
    const std::string wanted = lower(search_);
    while (!folders.empty()) {
        const std::string rel = folders.front();
        folders.pop_front();
        const std::string dir = join(dir_, rel);
        auto text = agent_.listing(pool_, dir);
        // A failure in any folder ends the walk, keeping the rows already found.
        if (!run(text.outcome, listing_call(pool_), head.live)) {
            // Most often there is no remote pool at all: say so, and where to set it up.
            if (pool_ == Pool::remote && !text.outcome.not_available) {
                if (auto st = agent_.status();
                    st.ok() && (st.value.remote_status.empty() || st.value.remote_status == "Disabled"))
                    head.live.back() = Notice::error("RemoteNotSetUp")
                                           .with_link("settings.html")
                                           .with_detail(head.live.back().detail);
            }
            break;
        }
        bool complete = true;
        std::vector<PoolEntry> entries = parse_listing(text.value, &complete);
        if (!complete) head.live.push_back(Notice::error("ListingIncomplete", {dir}));
        // Without a search only dir_'s own entries are listed, in one pass.
        if (search_.empty()) {
            for (PoolEntry& e : entries) rows.emplace_back(e.name, std::move(e));
            break;
        }
        for (PoolEntry& e : entries) {
            // Checked before each entry. With a budget of 3 and a folder of 5 entries, 3 are
            // examined, then SearchLimited is reported and the walk ends.
            if (budget == 0) break;
            --budget;
            // The shown name is relative to dir_, while matching looks only at the entry's own
            // name, ignoring case. A matching folder is both shown and searched into.
            const std::string name = rel.empty() ? e.name : rel + "/" + e.name;
            if (e.folder) folders.push_back(name);
            if (lower(e.name).find(wanted) != std::string::npos)
                rows.emplace_back(name, std::move(e));
        }
        if (budget == 0) {
            head.live.push_back(Notice::error("SearchLimited", {std::to_string(kSearchLimit)}));
            break;
        }
    }

    std::size_t offset = 0;
    // do-while so that even zero rows send one update (offset 0, total 0, more false), carrying
    // the header and notices.
    do {
        const std::size_t count =
            std::min(rows.size() - offset, offset == 0 ? kFirstRows : kRowsPerUpdate);
        JsonWriter w;
        w.begin_object();
        header(w);
        w.key("offset").value(static_cast<std::int64_t>(offset));
        w.key("total").value(static_cast<std::int64_t>(rows.size()));
        w.key("rows").begin_array();
        for (std::size_t i = offset; i < offset + count; ++i)
            write_row(w, rows[i].first, join(dir_, rows[i].first), rows[i].second);
        w.end_array().end_object();
        PageUpdate u{"restore", w.str(), {}, {}, false};
        // Notices go with the first batch only.
        if (offset == 0) u.live = std::move(head.live);
        offset += count;
        u.more = offset < rows.size();
        // The first rows go out at once; the page shows them while the rest are made.
        emit(out, std::move(u));
    } while (offset < rows.size());
}

std::vector<PageUpdate> RestorePage::act(const PageLink& link) {
    std::vector<PageUpdate> out;
    std::vector<Notice> notices;
    bool relist = false;  // the page's listing changed
    const std::string& a = link.action;

    // Adds the engine notice and returns false when the engine is not running.
    auto needs_engine = [&]() {
        if (auto bad = engine_needed(env_)) {
            notices.push_back(*bad);
            return false;
        }
        return true;
    };
    auto pool_arg = [&](Pool& pool) {
        // A missing pool argument means local; any other unknown value adds PoolUnknown.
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
    // A folder to restore into: none (the files' own places) or one that exists.
    auto to_arg = [&](std::string& to) {
        to = normalise_folder(link.arg("to"));
        if (to.empty()) return true;
        if (auto bad = check_existing_folder(to)) {
            notices.push_back(*bad);
            return false;
        }
        return true;
    };

    if (a == "browse" || a == "search") {
        relist = true;
        Pool pool = pool_;
        // Search keeps the current folder. Browse takes its dir argument, and an empty one returns
        // to the roots.
        const std::string dir = a == "browse" ? normalise_folder(link.arg("dir")) : dir_;
        if (pool_arg(pool)) {
            // A search needs a folder, since the roots view lists no entries to search.
            if (a == "search" && dir.empty()) {
                notices.push_back(Notice::error("SearchNeedsFolder"));
                relist = false;
            } else if (!dir.empty() && a == "browse") {
                if (auto bad = check_path_text(dir)) {
                    notices.push_back(*bad);
                    relist = false;
                }
            }
            // The page's state changes only for a valid link, so a bad one keeps the previous
            // pool, folder and search.
            if (relist) {
                pool_ = pool;
                dir_ = dir;
                // Browsing clears any search.
                search_ = a == "search" ? link.arg("q") : std::string();
            }
        }
    } else if (a == "restore") {
        relist = true;
        Pool pool = Pool::local;
        std::string to;
        const std::string file = link.arg("file");
        std::optional<int> version;
        bool ok = pool_arg(pool);
        // An absent or empty version means no version is passed to the agent.
        if (ok && link.has("version") && !link.arg("version").empty()) {
            version = parse_number<int>(link.arg("version"));
            // The local pool takes no positive version: "3" with pool local adds VersionInvalid,
            // while "0" or "-1" pass.
            if (!version || (*version > 0 && pool == Pool::local)) {
                notices.push_back(Notice::error("VersionInvalid", {link.arg("version")}));
                ok = false;
            }
        }
        if (ok) {
            if (auto bad = check_path_text(file)) {
                notices.push_back(*bad);
                ok = false;
            } else {
                ok = to_arg(to);
            }
        }
        if (ok && needs_engine()) {
            // file "a/b.txt" with to "x" goes to "x/b.txt"; without to it goes back to "a/b.txt".
            const std::string destination = to.empty() ? file : join(to, base_name(file));
            std::error_code ec;
            // symlink_status does not follow a link, so a link at the destination counts as
            // existing. On error the status reads as not found, so the path is treated as free.
            const fs::file_status there = fs::symlink_status(destination, ec);
            if (fs::is_directory(there)) {
                // The engine would put the copy inside that folder.
                notices.push_back(Notice::error("DestinationIsFolder", {destination}));
            } else if (link.arg("overwrite") != "1" && fs::exists(there)) {
                // Never over what is there without the user's yes.
                ask(out, link, "overwrite", "replace", {destination}, 1);
                // Nothing changed yet, so no relist; the question is the only update besides the
                // notices.
                relist = false;
            } else if (run(agent_.restore(pool, file, destination, version), "Restore", notices)) {
                notices.push_back(Notice::info("Restored", {file, destination}));
            }
        }
    } else if (a == "restoreitems") {
        restore_items(link, out, notices, relist);
    } else if (a == "restoredeleted") {
        relist = true;
        std::string to;
        // Deleted files come back into dir, or into to when given.
        const std::string dir = normalise_folder(link.arg("dir"));
        bool ok = true;
        if (auto bad = check_path_text(dir)) {
            notices.push_back(*bad);
            ok = false;
        } else {
            ok = to_arg(to);
        }
        if (ok && needs_engine()) {
            const std::string destination = to.empty() ? dir : to;
            // A first pass only lists the remote pool and asks; the link repeated with confirmed=1
            // does the restore.
            if (link.arg("confirmed") != "1") {
                // What comes back is shown first: the files whose newest entry is a deletion
                // record.
                auto text = agent_.listing(Pool::remote, dir);
                if (run(text.outcome, listing_call(Pool::remote), notices)) {
                    std::vector<std::string> names;
                    // A file already made again is not brought back (the agent never
                    // writes over it), so it is not named either.
                    for (const PoolEntry& e : parse_listing(text.value)) {
                        const std::string target = join(destination, e.name);
                        std::error_code ec;
                        if (e.deleted && !e.folder && !fs::exists(fs::symlink_status(target, ec)))
                            names.push_back(target);
                    }
                    if (names.empty()) {
                        notices.push_back(Notice::info("NoDeletedFiles", {dir}));
                    } else {
                        const std::size_t total = names.size();
                        // names may hold more than the page names; total carries the full count.
                        ask(out, link, "confirmed", "bring", std::move(names), total);
                        relist = false;
                    }
                }
            } else if (run(agent_.restore_deleted(dir, destination), "RestoreDeletedFiles",
                           notices)) {
                notices.push_back(Notice::info("DeletedRestored", {dir, destination}));
            }
        }
    } else if (a == "purge" || a == "purgefile") {
        relist = true;
        const std::string file = link.arg("file");
        std::optional<int> version;
        bool ok = true;
        if (auto bad = check_path_text(file)) {
            notices.push_back(*bad);
            ok = false;
        } else if (a == "purge") {
            // purge removes one version and needs a number; purgefile removes the whole file, with
            // "folder" saying whether it is a folder.
            version = parse_number<int>(link.arg("version"));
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

    // The notices go out with no page name, even when empty, before any relist, so they arrive
    // ahead of the new listing.
    emit(out, PageUpdate{"", {}, std::move(notices), {}, false});
    if (relist) list_into(out);
    return out;
}

// Names at most kNamedInQuestion files; total tells the page how many there are in all.
void RestorePage::ask(std::vector<PageUpdate>& out, const PageLink& link, const char* consent,
                      const char* what, std::vector<std::string> files, std::size_t total) {
    JsonWriter w;
    w.begin_object().key("ask").begin_object();
    w.key("action").value(link.action).key("what").value(what).key("args");
    write_args(w, link, consent);
    w.key("total").value(static_cast<std::int64_t>(total)).key("files").begin_array();
    for (std::size_t i = 0; i < files.size() && i < kNamedInQuestion; ++i) w.value(files[i]);
    w.end_array().end_object().end_object();
    emit(out, PageUpdate{"restore", w.str(), {}, {}, false});
}

void RestorePage::restore_items(const PageLink& link, std::vector<PageUpdate>& out,
                                std::vector<Notice>& notices, bool& relist) {
    RestoreRequest request;
    request.dir = normalise_folder(link.arg("dir"));
    // "a/b" gives the names "a" and "b", each an entry of request.dir.
    request.names = split_names(link.arg("names"));
    const std::string p = link.arg("pool");
    if (p == "remote")
        request.pool = Pool::remote;
    else if (!p.empty() && p != "local")
        return notices.push_back(Notice::error("PoolUnknown", {p}));
    if (auto bad = check_path_text(request.dir)) return notices.push_back(*bad);
    request.to = normalise_folder(link.arg("to"));
    if (!request.to.empty())
        if (auto bad = check_existing_folder(request.to)) return notices.push_back(*bad);
    // An optional moment, parsed as a 64-bit integer; when empty or absent, request.at stays
    // unset.
    if (link.has("at") && !link.arg("at").empty()) {
        request.at = parse_number<std::int64_t>(link.arg("at"));
        if (!request.at) return notices.push_back(Notice::error("MomentInvalid", {link.arg("at")}));
    }
    if (auto bad = engine_needed(env_)) return notices.push_back(*bad);

    RestorePlan plan = plan_restore(agent_, request);
    // The plan's problems are reported whether or not it is previewed or run.
    notices.insert(notices.end(), plan.problems.begin(), plan.problems.end());
    if (!plan.complete) notices.push_back(Notice::error("PlanIncomplete", {request.dir}));
    // A preview acts on nothing and leaves relist false. Its args carry overwrite=1, so confirming
    // it runs the restore without a second question.
    if (link.arg("preview") == "1") {
        // Which file gets which copy, which come back, which stay as they are.
        JsonWriter w;
        w.begin_object().key("preview").begin_object();
        w.key("dir").value(request.dir).key("to").value(request.to);
        if (request.at) w.key("at").value(*request.at);
        w.key("complete").value(plan.complete).key("args");
        write_args(w, link, "overwrite");
        w.key("counts").begin_object();
        // One count per step kind, keyed by step_name.
        for (Step s : {Step::restore, Step::replace, Step::same, Step::leave, Step::blocked})
            w.key(step_name(s)).value(static_cast<std::int64_t>(plan.count(s)));
        w.end_object().key("files").begin_array();
        for (const PlannedFile& f : plan.files) {
            w.begin_array().value(f.name).value(step_name(f.step)).value(f.destination);
            w.value(f.copy.mtime).value(f.copy.size).end_array();
        }
        w.end_array().end_object().end_object();
        emit(out, PageUpdate{"restore", w.str(), {}, {}, false});
        return;
    }
    relist = true;
    if (!plan.complete) return;  // a restore of part of what was asked would mislead
    const std::size_t replacing = plan.count(Step::replace);
    // Only replace steps need consent; plain restores go ahead without asking.
    if (replacing > 0 && link.arg("overwrite") != "1") {
        std::vector<std::string> files;
        for (const PlannedFile& f : plan.files)
            if (f.step == Step::replace) files.push_back(f.destination);
        ask(out, link, "overwrite", "replace", std::move(files), replacing);
        relist = false;
        return;
    }
    // Blocked files are reported, and the others are still restored.
    for (const PlannedFile& f : plan.files)
        if (f.step == Step::blocked)
            notices.push_back(Notice::error("DestinationIsFolder", {f.destination}));
    const std::size_t total = plan.count(Step::restore) + replacing;
    // Nothing to restore or replace: a single info notice, with the relist still done.
    if (total == 0) return notices.push_back(Notice::info("NothingToRestore", {request.dir}));

    // File by file, with the page's progress bar following.
    std::size_t done = 0, failed = 0;
    std::string first_failure;
    auto progress = [&](const std::string& name, bool finished) {
        JsonWriter w;
        w.begin_object().key("progress").begin_object();
        w.key("done")
            .value(static_cast<std::int64_t>(done))
            .key("total")
            .value(static_cast<std::int64_t>(total));
        w.key("failed").value(static_cast<std::int64_t>(failed)).key("name").value(name);
        w.key("finished").value(finished).end_object().end_object();
        emit(out, PageUpdate{"restore", w.str(), {}, {}, false});
    };
    auto last_sent = std::chrono::steady_clock::now();
    // Starts the bar at 0 of total.
    progress("", false);
    for (const PlannedFile& f : plan.files) {
        if (f.step != Step::restore && f.step != Step::replace) continue;
        // Each file is restored from its planned source, using the copy version the plan chose.
        const Outcome o = agent_.restore(request.pool, f.source, f.destination, f.copy.version);
        ++done;
        if (!o.ok) {
            ++failed;
            if (first_failure.empty())
                first_failure = f.source + ": " + (o.error.empty() ? "failed" : o.error);
        }
        // A few updates a second are enough for the bar; many would only load the page.
        const auto now = std::chrono::steady_clock::now();
        // Progress between the first and last updates goes out only when send_now is set, since
        // otherwise they would all arrive together at the end. It is sent at most once per 100 ms
        // gap.
        if (env_.send_now && now - last_sent > std::chrono::milliseconds(100)) {
            last_sent = now;
            progress(f.name, false);
        }
    }
    // The final update marks the bar finished, however the files went.
    progress("", true);
    if (failed == 0) {
        notices.push_back(Notice::info("ItemsRestored", {std::to_string(done), request.dir}));
    } else {
        notices.push_back(
            Notice::error("SomeNotRestored",
                          {std::to_string(failed) + " of " + std::to_string(done), first_failure}));
    }
}

}  // namespace backup
