#pragma once
// Names of stored copies inside a pool: the current copy keeps the client's name,
// older versions are "name-FP<mtime>", remote deletion records
// "name-FP<time of deletion>deleted".
#include <cstdint>
#include <string>
#include <string_view>

namespace backupengine {

// The pool root and the absolute client path joined with exactly one "/".
std::string pool_path(std::string_view root, std::string_view client_path);

// The client path of a path below `root` (the inverse of pool_path); empty when
// `pool_file` is not below root.
std::string client_path_of(std::string_view root, std::string_view pool_file);

std::string version_name(std::string_view name, std::int64_t mtime);
std::string deletion_record_name(std::string_view name, std::int64_t deleted_at);

// "-FP" somewhere and "deleted" at the very end.
bool is_deletion_record(std::string_view name);

// A version: the name ends in "-FP" followed by the entry's own mtime.
bool is_version_of_mtime(std::string_view name, std::int64_t mtime);

// The client file name a stored entry belongs to: a deletion record is cut at its
// first "-FP", a version loses its "-FP<mtime>", anything else is its own name.
std::string client_name_of(std::string_view stored_name, std::int64_t mtime);

// A current copy is neither a version, nor a deletion record, nor a temporary.
bool is_current_copy_name(std::string_view stored_name, std::int64_t mtime);

// Stored copies are written under a temporary name first and renamed into place.
std::string temporary_name();
// Exactly the form temporary_name makes.
bool is_temporary_name(std::string_view name);
// Temporaries and the mark that makes a folder a pool. Client files with such a
// name are not protected: in a pool they would be taken for the engine's own.
bool is_engine_file_name(std::string_view name);

// A "." or ".." segment anywhere in the path.
bool has_dot_segment(std::string_view path);

// `path` is `folder` or lies below it (text only; "/" holds everything).
bool is_same_or_below(std::string_view folder, std::string_view path);

// True when `path` is absolute, has no "." or ".." segment and is `root` itself or
// lies below it. Purely textual: symbolic links are the caller's concern.
bool is_within(std::string_view root, std::string_view path);

// Removes trailing "/" (but keeps a lone "/").
std::string without_trailing_slash(std::string_view path);

}  // namespace backupengine
