/*
 * Writes stored copies so a crash never leaves a stored name half written. A caller opens the
 * source with open_regular_file, has write_temporary_copy copy it to a temporary name beside the
 * destination (making folders as needed), and then calls commit_copy. commit_copy keeps any
 * previous copy as its "-FP" version and renames the temporary into place. Every temporary is
 * noted in temporary_journal when created and when gone, so remove_leftover_temporaries only has
 * to handle crashes. prune_versions and write_deletion_record work on the same names beside each
 * stored file.
 */
#include "backupengine/stored_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "backupengine/change_settling.h"
#include "backupengine/extent_copy.h"
#include "backupengine/pool_naming.h"
#include "backupengine/retain_pruning.h"
#include "backupengine/temporary_journal.h"

namespace backupengine {

namespace {
// "a/b" gives "a", "/a" gives "/", and a bare "a" gives ".", so make_folders' recursion ends at
// "/" or ".".
std::string parent_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Device and inode together identify the file, so two hard links to one file count as the same.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Compares size, mtime and ctime to the nanosecond; ctime moves on any change to the inode, so a
// write that puts the mtime back still shows.
bool unchanged(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
           before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
           before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

// The version name of a stored entry, or empty (with `error`) when none can be made.
std::string version_path_for(const std::string& destination, std::int64_t mtime,
                             std::string& error) {
    std::string name = version_name(base_of(destination), mtime);
    // A version name adds "-FP<seconds>" to the base, so a base near NAME_MAX can have no version
    // at all.
    if (name.size() > NAME_MAX) {
        error = "name too long for a version";
        return {};
    }
    return parent_of(destination) + "/" + name;
}

// The nearest second after `taken` whose version name and deletion record name are
// both free beside `destination` and that is not `avoid`; 0 when none is found.
std::int64_t free_version_second(const std::string& destination, std::int64_t taken,
                                 std::int64_t avoid) {
    // Looks at most 100000 seconds ahead.
    constexpr int tries = 100000;
    std::string folder = parent_of(destination), name = base_of(destination);
    struct stat info {};
    for (std::int64_t second = taken + 1; second <= taken + tries; ++second) {
        // 0 is the "none found" result, and `avoid` is left free for the incoming copy, which
        // becomes that version when it is itself replaced.
        if (second == avoid || second == 0) continue;
        // A second is taken only if neither its version name nor its deletion record name exists,
        // so the moved copy cannot collide with either kind of entry.
        if (::lstat((folder + "/" + version_name(name, second)).c_str(), &info) == 0 ||
            ::lstat((folder + "/" + deletion_record_name(name, second)).c_str(), &info) == 0)
            continue;
        return second;
    }
    return 0;
}

// Gives the entry at `destination` the mtime `second` (the nanoseconds go) and makes
// that durable before any version name tells it.
bool move_mtime_to(const std::string& destination, std::int64_t second, std::string& error) {
    int fd = ::open(destination.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno_text("cannot move the version to a free second");
        return false;
    }
    // atime is left as it is (UTIME_OMIT); the mtime becomes exactly `second` with zero
    // nanoseconds.
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(second), 0}};
    // The fsync makes the new mtime durable before the link gives the file a name that states that
    // second.
    bool ok = ::futimens(fd, times) == 0 && ::fsync(fd) == 0;
    if (!ok) error = errno_text("cannot move the version to a free second");
    ::close(fd);
    return ok;
}

// Keeps the entry at `destination` as its version: a hard link first, so the stored
// name never goes missing, a rename when links are not possible. `linked` tells
// which happened. When its version name already holds other content (the file's
// mtime went back, e.g. cp -p or touch), the entry moves to the nearest free second
// after it, other than `avoid` (the second of the copy that takes its place).
bool keep_as_version(const std::string& destination, const struct stat& current,
                     std::string& version, bool& linked, std::string& error,
                     std::int64_t avoid = 0) {
    version = version_path_for(destination, current.st_mtim.tv_sec, error);
    if (version.empty()) return false;
    struct stat existing {};
    // Something already holds the version name: either this very file or another content.
    if (::lstat(version.c_str(), &existing) == 0) {
        // The same file: an earlier commit stopped between link and rename.
        if (same_file(existing, current)) {
            linked = true;
            return true;
        }
        // Example: the current copy has mtime 1000, "name-FP1000" is another file, and the
        // incoming copy has mtime 1001 (`avoid`); 1001 is skipped, 1002 is free, so the current
        // copy gets mtime 1002 and the version path "name-FP1002".
        std::int64_t second = free_version_second(destination, current.st_mtim.tv_sec, avoid);
        if (second == 0) {
            error = "no free second for a version";
            version.clear();
            return false;
        }
        version = version_path_for(destination, second, error);
        if (version.empty() || !move_mtime_to(destination, second, error)) {
            version.clear();
            return false;
        }
    }
    // Only regular files are linked; a folder, or a file system that refuses links, falls through
    // to rename, which removes the stored name until the caller puts something there.
    if (S_ISREG(current.st_mode) && ::link(destination.c_str(), version.c_str()) == 0) {
        linked = true;
        return true;
    }
    // Saved because rename overwrites errno, and the error reports both failures.
    int link_errno = errno;
    if (::rename(destination.c_str(), version.c_str()) == 0) {
        linked = false;
        return true;
    }
    error = std::string("cannot keep the version: ") + std::strerror(link_errno) + ", " +
            std::strerror(errno);
    version.clear();
    return false;
}

// Folders below an existing folder, made one by one (only strictly below `limit`
// when it is given); a stored file in the way is kept as its version when `retire`
// allows it.
bool make_folders(const std::string& folder, bool retire, const std::string& limit,
                  std::string& error) {
    struct stat info {};
    // stat rather than lstat here, so an existing folder reached through a symbolic link counts as
    // present.
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    // A missing folder at or above the pool root is an error rather than something to create, so
    // nothing is written into the mount point of an absent drive.
    if (!limit.empty() && (folder == limit || !is_within(limit, folder))) {
        error = "the pool folder is gone: " + folder;
        return false;
    }
    std::string parent = parent_of(folder);
    // Parents are made first, from the top down; the recursion stops at "/" or "." because their
    // parent is themselves.
    if (parent != folder && !make_folders(parent, retire, limit, error)) return false;
    // EEXIST is accepted, and lstat then decides: a real folder is fine, and a symbolic link or
    // other entry is "not a folder".
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
        if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
        // The regular file is kept as its version. If that version was linked, the original name
        // is then unlinked; if it was renamed, the name is already free. A new folder is made
        // there and the parent folder is flushed.
        if (retire && ::lstat(folder.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            std::string version;
            bool linked = false;
            if (keep_as_version(folder, info, version, linked, error) &&
                (!linked || ::unlink(folder.c_str()) == 0) && ::mkdir(folder.c_str(), 0700) == 0) {
                flush_folder_of(folder);
                return true;
            }
            if (error.empty()) error = errno_text("cannot turn a stored file into a folder");
            return false;
        }
        error = "not a folder: " + folder;
        return false;
    }
    error = errno_text(("cannot create " + folder).c_str());
    return false;
}
}  // namespace

int open_regular_file(const std::string& path, struct stat& info) {
    // lstat first, so a FIFO or device is refused without opening it; fstat after the open catches
    // an entry swapped in between.
    if (::lstat(path.c_str(), &info) != 0) return -1;
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool same_content_stamp(const struct stat& client, const struct stat& stored) {
    // A pool on a file system with whole-second times keeps no nanoseconds.
    return client.st_size == stored.st_size && client.st_mtim.tv_sec == stored.st_mtim.tv_sec &&
           (client.st_mtim.tv_nsec == stored.st_mtim.tv_nsec || stored.st_mtim.tv_nsec == 0);
}

std::optional<std::string> write_temporary_copy(int source_fd, const struct stat& source,
                                                const std::string& destination,
                                                const copy_control& control, std::string& error,
                                                bool flush, copy_failure* failure) {
    copy_failure ignored_failure;
    // Points `why` at a local when no `failure` is given, and presets it to failed so every early
    // return reports something.
    copy_failure& why = failure ? *failure : ignored_failure;
    why = copy_failure::failed;
    if (control.settled_only) {
        struct timespec start = file_stamp_clock_now();
        // A write stamps the file before its data lands; where SEEK_DATA locks the file
        // (ext4, btrfs, tmpfs) this waits for a write in progress.
        ::lseek(source_fd, 0, SEEK_DATA);
        // Any positive wait means the source's stamp lies within one timestamp tick of `start`, so
        // the copy is refused as unsettled rather than delayed.
        if (time_until_settled(source, start, file_stamp_clock_tick()).count() > 0) {
            error = "the file changed a moment ago";
            why = copy_failure::unsettled;
            return std::nullopt;
        }
    }
    std::string folder = parent_of(destination);
    if (!make_folders(folder, control.retire_files_in_the_way, control.make_folders_below, error))
        return std::nullopt;
    std::string temporary = folder + "/" + temporary_name();
    // The name goes into the journal before the file can exist, so no crash leaves an unjournaled
    // temporary.
    temporary_journal::created(temporary);
    int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        error = std::string("cannot create a temporary copy: ") + std::strerror(errno);
        temporary_journal::gone(temporary);
        return std::nullopt;
    }
    // Every failure after the open closes, unlinks and un-journals the temporary, so the contract
    // "no temporary is left" holds.
    auto fail = [&](std::string text, copy_failure kind) -> std::optional<std::string> {
        error = std::move(text);
        why = kind;
        ::close(out);
        ::unlink(temporary.c_str());
        temporary_journal::gone(temporary);
        return std::nullopt;
    };
    auto copied = copy_data_extents(source_fd, out, static_cast<std::uint64_t>(source.st_size),
                                    control.should_stop, control.after_chunk, error);
    if (copied == extent_copy_result::stopped) return fail("stopped", copy_failure::stopped);
    if (copied == extent_copy_result::failed) return fail(error, copy_failure::failed);
    struct stat after {};
    // Compared with the stat the caller passed, not one taken at the start here, so a change
    // between the caller's stat and the copy also counts.
    if (::fstat(source_fd, &after) != 0 || !unchanged(source, after))
        return fail("the file changed while it was copied", copy_failure::changed);
    ::fchmod(out, source.st_mode & 0777);
    struct timespec times[2] = {source.st_atim, source.st_mtim};
    // With current_time only the mtime becomes "now"; the atime still comes from the source.
    if (control.current_time) times[1] = {0, UTIME_NOW};
    if (::futimens(out, times) != 0) return fail(errno_text("futimens"), copy_failure::failed);
    if (flush) {
        if (::fsync(out) != 0) return fail(errno_text("fsync"), copy_failure::failed);
    } else {
        ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    if (::close(out) != 0) {
        ::unlink(temporary.c_str());
        temporary_journal::gone(temporary);
        error = errno_text("close");
        return std::nullopt;
    }
    why = copy_failure::none;
    return temporary;
}

bool flush_folder_of(const std::string& path) {
    int fd = ::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

commit_result commit_copy(const std::string& temporary, const std::string& destination,
                          bool keep_version, bool flush_folder) {
    commit_result result;
    auto give_up = [&](std::string why) {
        result.error = std::move(why);
        ::unlink(temporary.c_str());
        temporary_journal::gone(temporary);
        return result;
    };
    // The incoming copy's mtime, set by write_temporary_copy, decides the same-second case below.
    struct stat current {}, incoming {};
    if (::lstat(temporary.c_str(), &incoming) != 0) return give_up(errno_text("temporary copy"));
    bool linked = false;
    if (::lstat(destination.c_str(), &current) == 0) {
        if (!keep_version) {
            // Without keep_version, a file or other entry is simply replaced by the rename; only a
            // folder is refused, since a file cannot be renamed over it.
            if (S_ISDIR(current.st_mode)) return give_up("a folder is in the way: " + destination);
        } else if (S_ISREG(current.st_mode) &&
                   current.st_mtim.tv_sec == incoming.st_mtim.tv_sec) {
            // One content per mtime second: the last one of the second stays.
            result.superseded = destination;
            result.superseded_size = current.st_size;
        } else if (S_ISREG(current.st_mode) || S_ISDIR(current.st_mode)) {
            // `avoid` is the incoming second, so a moved current copy never takes the version name
            // the incoming copy will need when it is replaced in turn.
            if (!keep_as_version(destination, current, result.version, linked, result.error,
                                 incoming.st_mtim.tv_sec))
                return give_up(result.error);
        } else {
            // Symbolic links, FIFOs and the like are never stored entries, so they are neither
            // versioned nor replaced.
            return give_up("not a stored file: " + destination);
        }
    } else if (errno != ENOENT) {
        return give_up(errno_text("cannot look at the stored copy"));
    }
    // rename replaces the destination in one step; after a link the old content stays under its
    // version name, so no moment lacks both names.
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        std::string why = errno_text("cannot store the copy");
        // A version made by renaming goes back to its place.
        if (!result.version.empty() && !linked) ::rename(result.version.c_str(), destination.c_str());
        // Cleared so a failed commit reports no version or superseded copy that the caller might
        // log or count.
        result.version.clear();
        result.superseded.clear();
        return give_up(why);
    }
    temporary_journal::gone(temporary);
    if (flush_folder) flush_folder_of(destination);
    result.committed = true;
    return result;
}

std::string retire_current_copy(const std::string& destination) {
    struct stat current {};
    if (::lstat(destination.c_str(), &current) != 0 || !S_ISREG(current.st_mode)) return {};
    std::string version, error;
    bool linked = false;
    if (!keep_as_version(destination, current, version, linked, error)) return {};
    // A linked version still has the stored name too; a renamed one has already freed it.
    if (linked && ::unlink(destination.c_str()) != 0) return {};
    flush_folder_of(destination);
    return version;
}

std::string write_deletion_record(const std::string& destination, std::int64_t deleted_at) {
    std::string folder = parent_of(destination);
    std::string record = folder + "/" + deletion_record_name(base_of(destination), deleted_at);
    // The record's name is checked against NAME_MAX before any temporary is made, so an overlong
    // name leaves nothing behind.
    if (base_of(record).size() > NAME_MAX) return {};
    std::string temporary = folder + "/" + temporary_name();
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    // Both atime and mtime are deleted_at, and the fsync precedes the rename so the record appears
    // only once complete.
    struct timespec times[2] = {{deleted_at, 0}, {deleted_at, 0}};
    bool ok = ::futimens(fd, times) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), record.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return {};
    }
    flush_folder_of(record);
    return record;
}

std::vector<removed_file> prune_versions(const std::string& destination, int keep) {
    std::vector<removed_file> removed;
    std::string folder = parent_of(destination);
    std::string name = base_of(destination);
    std::string prefix = name + "-FP";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return removed;
    std::vector<stored_version> versions;
    std::vector<std::string> deletion_records;
    bool current_exists = false;
    while (dirent* entry = ::readdir(dir)) {
        std::string entry_name = entry->d_name;
        if (entry_name == name) current_exists = true;
        if (entry_name.compare(0, prefix.size(), prefix) != 0) continue;
        struct stat info {};
        // Only regular files are considered, so a folder kept as a version by rename is never
        // pruned here.
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        // Only entries whose first "-FP" is right after the name belong to it.
        if (stored_base_of(entry_name) != name) continue;
        if (is_deletion_record(entry_name))
            deletion_records.push_back(entry_name);
        else
            versions.push_back({entry_name, info.st_mtim.tv_sec});
    }
    ::closedir(dir);
    // The size is taken before unlinking, so the caller can count the space freed; an entry
    // already gone is skipped.
    auto remove = [&](const std::string& entry_name) {
        std::string path = folder + "/" + entry_name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && ::unlink(path.c_str()) == 0)
            removed.push_back({path, info.st_size});
    };
    // versions_to_prune picks which of the collected versions exceed `keep`, by their mtime
    // seconds.
    auto pruned = versions_to_prune(versions, keep);
    for (const auto& entry_name : pruned) remove(entry_name);
    // Deletion records go only when no current copy exists and every version was pruned. For
    // example, keep 0 after a deletion removes versions and records alike, while any surviving
    // version keeps its records.
    if (!current_exists && pruned.size() == versions.size())
        for (const auto& entry_name : deletion_records) remove(entry_name);
    // One folder flush covers all removals.
    if (!removed.empty()) flush_folder_of(destination);
    return removed;
}

std::size_t remove_leftover_temporaries(const std::string& root) {
    std::size_t count = 0;
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(
        root, std::filesystem::directory_options::skip_permission_denied, error);
    // Iteration ends at the first error, and entries that cannot be read are skipped; only regular
    // files that are not symbolic links and that bear a temporary's name are unlinked, and each
    // success is counted.
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (is_temporary_name(it->path().filename().string()) && it->is_regular_file(error) &&
            !it->is_symlink(error) && ::unlink(it->path().c_str()) == 0)
            ++count;
    }
    return count;
}

}  // namespace backupengine
