/*
 * Stores each client file's copies in a remote store as "<base>-FP<number>", where the number is
 * the copy's mtime. A "deleted" suffix marks a deletion record, and the newest name of a base is
 * its current state. Folder listings are cached in known_ under a mutex. Writes keep the cache
 * current through note_added and note_removed, and a failed write clears it with forget; listing
 * and resolve always reread the store. put_copy and record_deletion add a new newest name and then
 * prune older versions to the retain count. listing, resolve, current_copies_below and usage read
 * the same naming back for browsing and accounting.
 */
#include "backupengine/server_pool.h"

#include <algorithm>
#include <set>

#include "backupengine/pool_naming.h"
#include "backupengine/stored_name_encoding.h"

namespace backupengine {

// For example, "a/b/c" gives {"a/b", "c"} and "c" gives {"", "c"}.
std::pair<std::string, std::string> split_relative(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

namespace {
std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}
}  // namespace

server_pool::server_pool(std::unique_ptr<remote_store> store, std::string empty_file)
    : store_(std::move(store)), empty_file_(std::move(empty_file)) {}

// Leading slashes are stripped so the encoded path is relative to the store root: "/home/x"
// becomes "home/x".
std::string server_pool::relative_of(const std::string& client_path) {
    std::string encoded = encode_client_path(client_path);
    while (!encoded.empty() && encoded.front() == '/') encoded.erase(0, 1);
    return encoded;
}

// Splits at the first "-FP". For example, "doc-FP1700deleted" gives base "doc", number 1700 and
// deleted, while "doc-FP" or "doc-FP12x" give nothing. Folders and the engine's own files are
// never stored names.
std::optional<server_pool::stored_name> server_pool::parse(const remote_entry& entry) {
    if (entry.is_folder || is_engine_file_name(entry.name)) return std::nullopt;
    std::size_t marker = entry.name.find("-FP");
    if (marker == std::string::npos) return std::nullopt;
    stored_name parsed;
    parsed.base = entry.name.substr(0, marker);
    std::string_view number = std::string_view(entry.name).substr(marker + 3);
    // The size must be greater than 7, so a bare "deleted" suffix with no digits is not treated as
    // a deletion and then fails the digit check.
    if (number.size() > 7 && number.substr(number.size() - 7) == "deleted") {
        parsed.deleted = true;
        number.remove_suffix(7);
    }
    // At most 18 digits always fits std::int64_t, so stoll cannot overflow.
    if (!all_digits(number) || number.size() > 18) return std::nullopt;
    parsed.number = std::stoll(std::string(number));
    parsed.name = entry.name;
    parsed.size = entry.size;
    return parsed;
}

// A cache hit returns a copy. On a miss, the store is listed outside the lock, so concurrent
// misses may each list the store and the last one stored wins.
std::vector<remote_entry> server_pool::entries_of(const std::string& folder) {
    {
        std::lock_guard lock(mutex_);
        if (auto known = known_.find(folder); known != known_.end()) return known->second;
    }
    auto entries = store_->list(folder);
    std::lock_guard lock(mutex_);
    known_[folder] = entries;
    return entries;
}

std::vector<server_pool::stored_name> server_pool::group_of(const std::string& folder,
                                                            const std::string& base) {
    std::vector<stored_name> group;
    for (const auto& entry : entries_of(folder))
        if (auto parsed = parse(entry); parsed && parsed->base == base) group.push_back(*parsed);
    // Newest first; a deletion record before a copy of the same second.
    std::sort(group.begin(), group.end(), [](const stored_name& a, const stored_name& b) {
        // Numbers 5, 7 and 7-deleted sort as 7-deleted, 7, 5.
        if (a.number != b.number) return a.number > b.number;
        return a.deleted && !b.deleted;
    });
    return group;
}

// Only an already cached folder is updated, and an entry of the same name is replaced rather than
// added twice.
void server_pool::note_added(const std::string& folder, const remote_entry& entry) {
    std::lock_guard lock(mutex_);
    auto known = known_.find(folder);
    if (known == known_.end()) return;
    auto& entries = known->second;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const remote_entry& e) { return e.name == entry.name; }),
                  entries.end());
    entries.push_back(entry);
}

void server_pool::note_removed(const std::string& folder, const std::string& name) {
    std::lock_guard lock(mutex_);
    auto known = known_.find(folder);
    if (known == known_.end()) return;
    auto& entries = known->second;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const remote_entry& e) { return e.name == name; }),
                  entries.end());
}

void server_pool::forget() {
    std::lock_guard lock(mutex_);
    known_.clear();
}

std::optional<server_copy> server_pool::current(const std::string& client_path) {
    auto [folder, base] = split_relative(relative_of(client_path));
    auto group = group_of(folder, base);
    // A newest deletion record means the file has no current copy.
    if (group.empty() || group.front().deleted) return std::nullopt;
    return server_copy{group.front().number, group.front().size};
}

server_change server_pool::put_copy(const std::string& client_path, const std::string& local_copy,
                                    const server_copy& stamp, int keep,
                                    bool changed_within_second) {
    auto [folder, base] = split_relative(relative_of(client_path));
    auto group = group_of(folder, base);
    server_change change;
    std::int64_t number = stamp.mtime;
    if (!group.empty()) {
        const auto& newest = group.front();
        // Nothing is uploaded when the newest copy already has this mtime and size, unless
        // changed_within_second forces it. An equal mtime with another size keeps the number, so
        // the put overwrites that name.
        if (!newest.deleted && newest.number == stamp.mtime && newest.size == stamp.size &&
            !changed_within_second)
            return change;
        // The newest name is the current copy: a copy whose mtime went back (or that
        // follows a deletion of a later second) takes the next second after it.
        if (newest.number > number || (newest.deleted && newest.number == number))
            number = newest.number + 1;
    }
    std::string name = base + "-FP" + std::to_string(number);
    try {
        store_->put(local_copy, joined(folder, name));
    } catch (...) {
        // After a failed upload the store's contents are uncertain, so the whole cache is dropped
        // before rethrowing.
        forget();
        throw;
    }
    note_added(folder, {name, false, stamp.size});
    change.changed = true;
    change.stored = joined(folder, name);
    // Pruning runs after note_added so the new name is counted as current.
    change.removed = prune(folder, base, keep);
    return change;
}

server_change server_pool::record_deletion(const std::string& client_path, std::int64_t deleted_at,
                                           int keep) {
    auto [folder, base] = split_relative(relative_of(client_path));
    auto group = group_of(folder, base);
    server_change change;
    // Nothing is recorded when there is no copy, or when the newest name is already a deletion.
    if (group.empty() || group.front().deleted) return change;
    // The record always sorts above the copy it follows: a newest copy of 100 with deleted_at 90
    // gives "101deleted".
    std::int64_t number = std::max(deleted_at, group.front().number + 1);
    std::string name = base + "-FP" + std::to_string(number) + "deleted";
    try {
        store_->put(empty_file_, joined(folder, name));
    } catch (...) {
        forget();
        throw;
    }
    // Recorded in the cache with size 0, matching the empty file just uploaded.
    note_added(folder, {name, false, 0});
    change.changed = true;
    change.stored = joined(folder, name);
    change.removed = prune(folder, base, keep);
    return change;
}

// keep counts versions beyond the current copy, and deletion records are never counted. With
// copies 9, 7, 5 and 3 and keep 2, 9 is current, 7 and 5 stay, and 3 goes. After a deletion, every
// copy is a version. If no copy would remain, the deletion records go too. A negative keep removes
// nothing.
std::vector<std::string> server_pool::prune(const std::string& folder, const std::string& base,
                                            int keep) {
    std::vector<std::string> removed;
    if (keep < 0) return removed;
    auto group = group_of(folder, base);
    // The current copy is not a version; after a deletion every copy is one.
    bool current = !group.empty() && !group.front().deleted;
    int versions = 0;
    std::vector<stored_name> doomed;
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (group[i].deleted || (current && i == 0)) continue;
        if (++versions > keep) doomed.push_back(group[i]);
    }
    bool copy_left = std::any_of(group.begin(), group.end(), [&](const stored_name& n) {
        return !n.deleted && std::none_of(doomed.begin(), doomed.end(),
                                          [&](const stored_name& d) { return d.name == n.name; });
    });
    if (!copy_left)
        for (const auto& entry : group)
            if (entry.deleted) doomed.push_back(entry);
    for (const auto& entry : doomed) {
        // Removed one at a time, and the cache is updated after each removal.
        store_->remove(joined(folder, entry.name));
        note_removed(folder, entry.name);
        removed.push_back(joined(folder, entry.name));
    }
    return removed;
}

// Always relists and refreshes the cache. Each file's current copy is shown under its base name;
// versions and deletion records are shown under their stored names, with the number as the mtime.
std::vector<pool_entry> server_pool::listing(const std::string& folder) {
    auto entries = store_->list(folder);
    {
        std::lock_guard lock(mutex_);
        known_[folder] = entries;
    }
    std::map<std::string, std::vector<stored_name>> groups;
    std::vector<pool_entry> shown;
    for (const auto& entry : entries) {
        if (entry.is_folder) {
            pool_entry folder_entry;
            folder_entry.name = entry.name;
            folder_entry.is_folder = true;
            shown.push_back(folder_entry);
        } else if (auto parsed = parse(entry)) {
            groups[parsed->base].push_back(*parsed);
        }
    }
    for (auto& [base, group] : groups) {
        std::sort(group.begin(), group.end(), [](const stored_name& a, const stored_name& b) {
            if (a.number != b.number) return a.number > b.number;
            return a.deleted && !b.deleted;
        });
        for (std::size_t i = 0; i < group.size(); ++i) {
            pool_entry entry;
            bool is_current = i == 0 && !group[i].deleted;
            // For example, "a-FP9" newest and "a-FP5" are shown as "a" and "a-FP5"; a newest
            // "a-FP9deleted" keeps its own name.
            entry.name = is_current ? base : group[i].name;
            entry.mtime = group[i].number;
            entry.size = group[i].size;
            shown.push_back(std::move(entry));
        }
    }
    return order_pool_entries(std::move(shown));
}

// An empty path is the root folder. A name without "-FP" is a base and resolves to its newest
// copy; a name with "-FP" must match a stored name exactly. When nothing matches, the
// default-constructed item is returned.
server_pool::item server_pool::resolve(const std::string& listed) {
    item found;
    if (listed.empty()) {
        found.kind = item_kind::folder;
        return found;
    }
    auto [folder, name] = split_relative(listed);
    auto entries = store_->list(folder);
    {
        std::lock_guard lock(mutex_);
        known_[folder] = entries;
    }
    for (const auto& entry : entries) {
        if (entry.is_folder && entry.name == name) {
            found.kind = item_kind::folder;
            found.stored = listed;
            return found;
        }
    }
    std::string base = name.find("-FP") == std::string::npos ? name : std::string();
    std::vector<stored_name> group;
    for (const auto& entry : entries) {
        auto parsed = parse(entry);
        if (!parsed) continue;
        if (base.empty() && parsed->name == name) {
            found = {item_kind::file, joined(folder, parsed->name), parsed->number, parsed->size};
            return found;
        }
        if (!base.empty() && parsed->base == base) group.push_back(*parsed);
    }
    if (group.empty()) return found;
    auto newest = std::max_element(group.begin(), group.end(), [](const auto& a, const auto& b) {
        // At equal numbers a deletion counts as newer, the same order that group_of sorts by.
        return a.number != b.number ? a.number < b.number : !a.deleted && b.deleted;
    });
    if (newest->deleted) return found;  // only versions are left: they have their own names
    return {item_kind::file, joined(folder, newest->name), newest->number, newest->size};
}

// Groups the recursive listing by subfolder plus base. Only the leaf is parsed, so "-FP" in a
// folder name is never taken as the marker. Returned paths are relative to folder, while the
// stored names include folder. Files whose newest name is a deletion are left out.
std::vector<std::pair<std::string, server_pool::item>> server_pool::current_copies_below(
    const std::string& folder) {
    std::map<std::string, std::vector<stored_name>> groups;
    for (const auto& entry : store_->list_all(folder)) {
        auto [sub, name] = split_relative(entry.name);
        remote_entry leaf{name, false, entry.size};
        if (auto parsed = parse(leaf)) {
            parsed->name = joined(sub, parsed->name);
            groups[joined(sub, parsed->base)].push_back(*parsed);
        }
    }
    std::vector<std::pair<std::string, item>> copies;
    for (auto& [path, group] : groups) {
        auto newest =
            std::max_element(group.begin(), group.end(), [](const auto& a, const auto& b) {
                return a.number != b.number ? a.number < b.number : !a.deleted && b.deleted;
            });
        if (newest->deleted) continue;
        copies.push_back(
            {path, {item_kind::file, joined(folder, newest->name), newest->number, newest->size}});
    }
    return copies;
}

void server_pool::remove(const item& what) {
    auto [folder, name] = split_relative(what.stored);
    if (what.kind == item_kind::folder) {
        // Purging a folder also empties its subfolders, whose cached listings would be stale, so
        // the whole cache is dropped. A file removal updates only its own folder's cache. Any
        // other kind does nothing.
        store_->purge(what.stored);
        forget();
    } else if (what.kind == item_kind::file) {
        store_->remove(what.stored);
        note_removed(folder, name);
    }
}

// total_bytes and files count every stored name, versions and deletion records included.
// active_bytes sums only the newest entry per file, and counts 0 when that entry is a deletion.
pool_usage server_pool::usage() {
    pool_usage usage;
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> newest;  // base -> number, size
    for (const auto& entry : store_->list_all("")) {
        auto [sub, name] = split_relative(entry.name);
        remote_entry leaf{name, false, entry.size};
        auto parsed = parse(leaf);
        if (!parsed) continue;
        usage.total_bytes += entry.size;
        ++usage.files;
        auto& slot = newest[joined(sub, parsed->base)];
        // With >=, an entry listed later takes the slot at an equal number.
        if (parsed->number >= slot.first) slot = {parsed->number, parsed->deleted ? 0 : entry.size};
    }
    for (const auto& [path, slot] : newest) usage.active_bytes += slot.second;
    return usage;
}

}  // namespace backupengine
