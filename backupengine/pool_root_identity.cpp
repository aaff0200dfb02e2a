/*
 * Records a pool root's identity and later checks the root against that record.
 * record_of_pool_root takes the target folder's (device, inode), and when the root is a symbolic
 * link it also takes the link's own identity. examine_pool_root compares the root as it is now
 * with that record and the pool mark, and returns the first failing state. The two text functions
 * turn a state into a status word or a sentence.
 */
#include "backupengine/pool_root_identity.h"

#include <sys/stat.h>

namespace backupengine {

namespace {
file_identity identity(const struct stat& info) { return {info.st_dev, info.st_ino}; }
}  // namespace

// lstat comes first so that a link is identified itself, and stat then follows it to its folder. A
// dangling link or a non-folder yields nothing.
std::optional<pool_root_record> record_of_pool_root(const std::string& root) {
    struct stat own {
    }, folder{};
    if (::lstat(root.c_str(), &own) != 0) return std::nullopt;
    pool_root_record record;
    if (S_ISLNK(own.st_mode)) {
        if (::stat(root.c_str(), &folder) != 0) return std::nullopt;
        record.link = identity(own);
    } else {
        folder = own;
    }
    if (!S_ISDIR(folder.st_mode)) return std::nullopt;
    record.folder = identity(folder);
    return record;
}

// The checks run in order: gone, then a link that is not the recorded one, then an accepted link
// that now dangles (reported as missing), then not_the_pool. If a different link replaces the
// recorded one, the result is symbolic_link even when it leads to the recorded folder.
pool_root_state examine_pool_root(const std::string& root, const pool_root_record* recorded) {
    struct stat own {
    }, folder{};
    if (::lstat(root.c_str(), &own) != 0) return pool_root_state::missing;
    if (S_ISLNK(own.st_mode)) {
        if (!recorded || !recorded->link || *recorded->link != identity(own))
            return pool_root_state::symbolic_link;
        // The accepted link leads nowhere now: its drive is gone.
        if (::stat(root.c_str(), &folder) != 0) return pool_root_state::missing;
    } else {
        folder = own;
    }
    // A plain folder with no record at all also ends here as not_the_pool.
    if (!S_ISDIR(folder.st_mode) || !recorded || recorded->folder != identity(folder) ||
        !carries_pool_mark(root))
        return pool_root_state::not_the_pool;
    return pool_root_state::ready;
}

std::string_view pool_root_state_text(pool_root_state state) {
    switch (state) {
        case pool_root_state::ready:
            return "ready";
        case pool_root_state::missing:
            return "missing";
        case pool_root_state::not_the_pool:
            return "not the engine's pool";
        case pool_root_state::symbolic_link:
            return "symbolic link";
    }
    // Reached only for a value outside the four enumerators.
    return "missing";
}

std::string pool_root_problem(std::string_view which, const std::string& root,
                              pool_root_state state) {
    std::string pool = "the " + std::string(which) + " pool ";
    switch (state) {
        case pool_root_state::ready:
            return pool + "is ready: " + root;
        case pool_root_state::missing:
            return pool + "is missing (is its drive mounted?): " + root;
        case pool_root_state::not_the_pool:
            return pool +
                   "is not the engine's pool (a drive not mounted, or another folder in its " +
                   "place): " + root;
        case pool_root_state::symbolic_link:
            return pool + "has been replaced by a symbolic link: " + root;
    }
    // Reached only for a value outside the four enumerators.
    return pool + "cannot be used: " + root;
}

}  // namespace backupengine
