#pragma once
// Writing stored copies so that a crash at any moment leaves every stored name
// either absent, as it was, or complete: data goes to a temporary name in the same
// folder, is flushed, and is renamed into place; the folder is flushed after every
// change of names, so what the log reports survives a power cut.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace backupengine {

struct copy_control {
    // Asked between chunks; true abandons the copy.
    std::function<bool()> should_stop;
    // Told of every chunk written; may sleep to hold a rate.
    std::function<void(std::size_t bytes)> after_chunk;
    // In a pool a stored file where a folder is now needed (the client path turned
    // from file to folder) is kept as its version; elsewhere nothing is moved.
    bool retire_files_in_the_way = false;
    // A pool root, checked by the caller: folders are made below it as needed, never
    // the root itself or a folder above it (a drive not mounted stays unfilled).
    // Empty: any missing folder is made (restore destinations).
    std::string make_folders_below;
    // A file changed within one timestamp tick of the copy's start is not copied
    // (copy_failure::unsettled): a further write in that tick would not show.
    bool settled_only = false;
    // The copy gets the time it is made as its mtime instead of the source's (a
    // restore over a protected file is a new change of it).
    bool current_time = false;
};

// Why write_temporary_copy gave nothing.
enum class copy_failure { none, stopped, changed, unsettled, failed };

// Opens a file to copy from: never follows a final symbolic link, never blocks on a
// FIFO or device, never takes a terminal; -1 (errno set) for anything not regular.
int open_regular_file(const std::string& path, struct stat& info);

// Copies an open file to a new temporary file beside `destination` (folders are
// made as needed), with the source's mtime and permission bits, flushed to disk
// unless `flush` is false (then writing back has begun, and the data must be flushed
// before the copy is committed). Holes of the source stay holes. A source whose
// size, mtime or ctime differ after the copy from `source` gives
// copy_failure::changed. Returns the temporary path, or nothing (with `failure` and
// `error` set); no temporary is left then.
std::optional<std::string> write_temporary_copy(int source_fd, const struct stat& source,
                                                const std::string& destination,
                                                const copy_control& control, std::string& error,
                                                bool flush = true,
                                                copy_failure* failure = nullptr);

// fsync of the folder that holds `path`.
bool flush_folder_of(const std::string& path);

struct commit_result {
    bool committed = false;
    std::string error;           // why not, when not committed
    std::string version;         // the previous copy's version, if one was made
    std::string superseded;      // a copy of the same second that was replaced
    std::int64_t superseded_size = 0;
};

// Puts a temporary copy in place under `destination`: the one routine for pools and
// restores. With `keep_version`, a current copy already there is kept as its version
// "name-FP<its mtime>" (linked first, so the name never goes missing), and a folder
// there (the path was a folder) is kept as "name-FP<its mtime>". A current copy of
// the same mtime second as the new one is replaced (one content per second, the
// last). When that version name already holds another content (the file's mtime
// went back), the current copy gets the nearest free second after it as its mtime
// and version name. When the version cannot be made (name too long, link and rename
// failing) the names stay as they were, the temporary is removed and `error` says
// why. `flush_folder` false leaves the folder's flush to the caller (copies flushed in
// groups).
commit_result commit_copy(const std::string& temporary, const std::string& destination,
                          bool keep_version, bool flush_folder = true);

// Turns the current copy into its version; returns the version's path or empty.
std::string retire_current_copy(const std::string& destination);

// An empty "name-FP<deleted_at>deleted" beside `destination`, mtime deleted_at.
std::string write_deletion_record(const std::string& destination, std::int64_t deleted_at);

struct removed_file {
    std::string path;
    std::int64_t size = 0;
};

// Removes the versions of `destination` beyond the `keep` newest; when no copy of
// the file is left, its deletion records go too.
std::vector<removed_file> prune_versions(const std::string& destination, int keep);

// Removes temporaries left by an interrupted run below `root` (a pool: client files
// with a temporary's name are never stored there).
std::size_t remove_leftover_temporaries(const std::string& root);

// Whether a stored copy still matches its client file: same size and mtime, to the
// nanosecond where the pool keeps nanoseconds.
bool same_content_stamp(const struct stat& client, const struct stat& stored);

}  // namespace backupengine
