/*
 * Lists one pool folder and totals the space of a whole pool. list_pool_folder reads a folder's
 * directories and regular files, gives each its wire name and owner name, then passes the list to
 * order_pool_entries. That function drops engine files and non-UTF-8 names, groups what is left by
 * stored base, and sorts each group newest first. measure_pool walks the tree by descriptor and
 * never follows links, summing the sizes of regular files that are not engine files. owner_name
 * keeps a process-wide cache behind its own mutex, so listings on several threads share it.
 */
#include "backupengine/pool_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "backupengine/long_name_form.h"
#include "backupengine/pool_naming.h"
#include "backupengine/reply_element.h"

namespace backupengine {

namespace {
// Every answer is cached for the life of the process, including the numeric fallback for a uid
// that has no passwd entry. The lock is held across getpwuid_r, so each uid is looked up once.
std::string owner_name(uid_t uid) {
    static std::mutex mutex;
    static std::map<uid_t, std::string> names;
    std::lock_guard lock(mutex);
    auto it = names.find(uid);
    if (it != names.end()) return it->second;
    passwd entry{};
    passwd* found = nullptr;
    // If the entry's strings do not fit in 4096 bytes, getpwuid_r returns nonzero and the uid
    // number is used as the name.
    char buffer[4096];
    std::string name = getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found
                           ? std::string(found->pw_name)
                           : std::to_string(uid);
    names[uid] = name;
    return name;
}

// Takes ownership of dir_fd: fdopendir adopts it and closedir releases it, or it is closed here
// when fdopendir fails. Each folder level keeps one descriptor open while it recurses.
void measure_folder(int dir_fd, pool_usage& usage) {
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        // With AT_SYMLINK_NOFOLLOW a link is neither a folder nor a regular file, so it is never
        // descended or counted. An entry that vanishes during the walk is skipped.
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (child >= 0) measure_folder(child, usage);
        } else if (S_ISREG(info.st_mode) && !is_engine_file_name(name)) {
            usage.total_bytes += info.st_size;
            ++usage.files;
            // "a.doc" counts in both total_bytes and active_bytes, while "a.doc-FP200" counts only
            // in total_bytes.
            if (is_current_copy_name(name)) usage.active_bytes += info.st_size;
        }
    }
    ::closedir(dir);
}
}  // namespace

std::vector<pool_entry> order_pool_entries(std::vector<pool_entry> entries,
                                           std::vector<std::string>* skipped) {
    // std::map makes groups come out in byte order of their key. Each group's order is set only by
    // the sort below.
    std::map<std::string, std::vector<pool_entry>> groups;
    for (auto& entry : entries) {
        if (is_engine_file_name(entry.name)) continue;
        if (!is_utf8(entry.name)) {
            if (skipped) skipped->push_back(entry.name);
            continue;
        }
        // A folder keys on its whole name and a file on the text before its first "-FP". So
        // "y-FP4", "y-FP2" and "y-FP9deleted" share the key "y".
        std::string key = entry.is_folder ? entry.name : stored_base_of(entry.name);
        groups[key].push_back(std::move(entry));
    }
    std::vector<pool_entry> ordered;
    for (auto& [key, group] : groups) {
        // has_copy is false only when every entry in the group is a deletion record. The whole
        // group is then dropped, as "orphan-FP8deleted" is in the test.
        bool has_copy = std::any_of(group.begin(), group.end(), [](const pool_entry& e) {
            return e.is_folder || !is_deletion_record(e.name);
        });
        // Newest mtime first. At equal mtime a deletion record goes before a copy, and stable_sort
        // keeps the listing order for other ties. For group y this gives 9deleted, then 4, then 2.
        std::stable_sort(group.begin(), group.end(), [](const pool_entry& a, const pool_entry& b) {
            if (a.mtime != b.mtime) return a.mtime > b.mtime;
            return is_deletion_record(a.name) && !is_deletion_record(b.name);
        });
        for (auto& entry : group)
            if (has_copy || !is_deletion_record(entry.name)) ordered.push_back(std::move(entry));
    }
    return ordered;
}

// A folder that cannot be opened yields an empty list and nothing skipped. Links and special files
// are never listed, and folders get size 0.
std::vector<pool_entry> list_pool_folder(const std::string& folder,
                                         std::vector<std::string>* skipped) {
    std::vector<pool_entry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return entries;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
        entries.push_back({wire_name_in(folder, name), S_ISDIR(info.st_mode),
                           owner_name(info.st_uid), info.st_mtim.tv_sec,
                           S_ISDIR(info.st_mode) ? 0 : info.st_size});
    }
    ::closedir(dir);
    return order_pool_entries(std::move(entries), skipped);
}

// If the root cannot be opened as a directory, every count stays zero.
pool_usage measure_pool(const std::string& root) {
    pool_usage usage;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) measure_folder(fd, usage);
    return usage;
}

}  // namespace backupengine
