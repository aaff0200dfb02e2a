/*
 * Plans a restore before anything is written: it lists pool folders through the agent, picks for
 * each file the stored copy to take, and compares that copy with what is at the destination to
 * choose a step. Walk carries the request, a budget of entries and the plan being filled; read
 * supplies entries, add turns a file entry into a planned file, and folder recurses, files first.
 * plan_restore walks either the whole folder or only the chosen names, then reports chosen names
 * the listing lacked. A failed listing becomes a problem on the plan instead of stopping the walk.
 */
#include "plugins/Backup/failed_call.h"
#include "plugins/Backup/restore_plan.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace backup {

namespace {

namespace fs = std::filesystem;

// An empty side gives the other, and no slash is doubled: join("a/", "b") and join("a", "b") both
// give "a/b".
std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (name.empty()) return folder;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Without a slash the whole path is the name; a trailing slash gives an empty name.
std::string base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What is at `path` now, against the copy that would be written there.
Step step_over(const std::string& path, const StoredVersion& copy) {
    // symlink_status does not follow a link at the destination; any error counts as nothing there,
    // so the file is simply restored.
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return Step::restore;
    // A folder at the path blocks the file, since the copy would land inside it.
    if (fs::is_directory(status)) return Step::blocked;
    if (!fs::is_regular_file(status)) return Step::replace;
    const auto size = fs::file_size(path, ec);
    // Only an equal size and an equal modification second give same: a 4-byte file written at 500
    // against a copy of size 4 and mtime 500 is same; any mismatch or error gives replace.
    if (ec || static_cast<std::int64_t>(size) != copy.size) return Step::replace;
    const auto written = fs::last_write_time(path, ec);
    if (ec) return Step::replace;
    // The file clock is turned into system time and truncated to whole seconds, the unit of the
    // pool's mtime.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::file_clock::to_sys(written).time_since_epoch())
                             .count();
    return seconds == copy.mtime ? Step::same : Step::replace;
}

struct Walk {
    AgentPort& agent;
    const RestoreRequest& request;
    std::size_t budget;
    RestorePlan plan;

    // The entries of the pool folder `dir` (relative `rel` below the folder shown).
    std::vector<PoolEntry> read(const std::string& rel) {
        const std::string dir = join(request.dir, rel);
        auto text = agent.listing(request.pool, dir);
        // The folder then reads as empty, so the walk goes on with other folders.
        if (!text.ok()) {
            plan.problems.push_back(failed_call(text.outcome, request.pool == Pool::local
                                                                  ? "GetLocalDirectoryListingString"
                                                                  : "GetRemoteDirectoryListingString"));
            return {};
        }
        bool complete = true;
        // Entries parsed from a partial text are still used; the plan only gains a
        // ListingIncomplete problem.
        auto entries = parse_listing(text.value, &complete);
        if (!complete) plan.problems.push_back(Notice::error("ListingIncomplete", {dir}));
        return entries;
    }

    void add(const std::string& rel, const PoolEntry& e) {
        PlannedFile f;
        f.name = rel;
        f.source = join(request.dir, rel);
        f.destination = restore_destination(request, rel);
        if (const auto copy = copy_to_restore(e, request.at)) {
            f.copy = *copy;
            f.step = step_over(f.destination, f.copy);
        }
        plan.files.push_back(std::move(f));
    }

    // The files of one folder, then its subfolders.
    void folder(const std::string& rel, int depth) {
        if (depth > 64) return;  // no real tree is that deep; a loop in the pool would be
        std::vector<std::string> subfolders;
        for (const PoolEntry& e : read(rel)) {
            // Folders count against the budget too: with a limit of 3 the walk stops at the fourth
            // entry of docs and marks the plan incomplete.
            if (budget == 0) {
                plan.complete = false;
                return;
            }
            --budget;
            const std::string child = rel.empty() ? e.name : rel + "/" + e.name;
            if (e.folder)
                subfolders.push_back(child);
            else
                add(child, e);
        }
        // Subfolders come after the folder's own files, so the plan lists changed.txt, gone.txt
        // and same.txt before sub/new.txt.
        for (const std::string& sub : subfolders) folder(sub, depth + 1);
    }
};

}  // namespace

std::vector<StoredVersion> offered_versions(const PoolEntry& entry) {
    std::vector<StoredVersion> out;
    std::set<std::pair<std::int64_t, std::int64_t>> seen;  // mtime, size: one content per second
    for (const StoredVersion& v : entry.versions) {
        if (v.record) continue;
        // Copies with the same mtime and size count once, and deletion records are never offered.
        if (!seen.insert({v.mtime, v.size}).second) continue;
        out.push_back(v);
    }
    return out;
}

std::optional<StoredVersion> copy_to_restore(const PoolEntry& entry,
                                             std::optional<std::int64_t> at) {
    if (entry.folder) return std::nullopt;
    // Newest first. At a moment, the first entry at or before it tells how the file
    // stood; without one, a folder's restore brings its deleted files back too.
    for (const StoredVersion& v : entry.versions) {
        // Versions run newest first. With copies at 500, 300 and 100, a moment of 299 skips two
        // and takes the copy of 100; with a record at 400, a moment of 450 meets the record first
        // and gives nothing.
        if (at && v.mtime > *at) continue;
        if (v.record) {
            if (at) return std::nullopt;
            continue;
        }
        return v;
    }
    return std::nullopt;
}

const char* step_name(Step step) {
    switch (step) {
        case Step::restore:
            return "restore";
        case Step::replace:
            return "replace";
        case Step::same:
            return "same";
        case Step::leave:
            return "leave";
        case Step::blocked:
            return "blocked";
    }
    return "leave";
}

std::size_t RestorePlan::count(Step step) const {
    return static_cast<std::size_t>(std::count_if(
        files.begin(), files.end(), [step](const PlannedFile& f) { return f.step == step; }));
}

std::string restore_destination(const RestoreRequest& request, const std::string& name) {
    if (request.to.empty()) return join(request.dir, name);
    // A whole folder goes into a folder of its name; chosen entries straight in.
    return request.names.empty() ? join(join(request.to, base_name(request.dir)), name)
                                 : join(request.to, name);
}

RestorePlan plan_restore(AgentPort& agent, const RestoreRequest& request, std::size_t limit) {
    Walk walk{agent, request, limit, {}};
    if (request.names.empty()) {
        walk.folder("", 0);
        return std::move(walk.plan);
    }
    const std::set<std::string> wanted(request.names.begin(), request.names.end());
    std::vector<std::string> subfolders;
    std::set<std::string> found;
    // Only the shown folder is read; names match exactly, and chosen folders are walked at depth 1
    // after the chosen files.
    for (const PoolEntry& e : walk.read("")) {
        if (!wanted.count(e.name)) continue;
        found.insert(e.name);
        if (e.folder)
            subfolders.push_back(e.name);
        else
            walk.add(e.name, e);
    }
    for (const std::string& sub : subfolders) walk.folder(sub, 1);
    // A failed listing yields no entries, so then every chosen name is also reported as NotInPool.
    for (const std::string& name : request.names)
        if (!found.count(name))
            walk.plan.problems.push_back(Notice::error("NotInPool", {join(request.dir, name)}));
    return std::move(walk.plan);
}

}  // namespace backup
