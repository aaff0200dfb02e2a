#pragma once
// Writing stored copies so that a crash at any moment leaves every stored name
// either absent, as it was, or complete: data goes to a temporary name in the same
// folder, is flushed, and is renamed into place.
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
};

// Copies an open file to a new temporary file beside `destination` (folders are
// made as needed), with the source's mtime and permission bits, flushed to disk
// unless `flush` is false (then writing back has begun, and flush_to_disk must
// follow before the copy is committed). Returns the temporary path, or nothing
// (with `error` set) when it failed or was stopped; no temporary is left behind then.
std::optional<std::string> write_temporary_copy(int source_fd, const struct stat& source,
                                                const std::string& destination,
                                                const copy_control& control, std::string& error,
                                                bool flush = true);

// fsync of a file by its path.
bool flush_to_disk(const std::string& path);

// Puts a temporary copy in place. A current copy already there is kept as its
// version "name-FP<its mtime>" (hard link, so the name never goes missing);
// returns that version's path, or empty when there was no previous copy.
std::string commit_copy(const std::string& temporary, const std::string& destination);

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

// Removes temporaries left by an interrupted run below `root`.
std::size_t remove_leftover_temporaries(const std::string& root);

// Whether a stored copy still matches its client file: same size and mtime, to the
// nanosecond where the pool keeps nanoseconds.
bool same_content_stamp(const struct stat& client, const struct stat& stored);

}  // namespace backupengine
