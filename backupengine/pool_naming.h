#pragma once
// Names of stored copies inside a pool: the current copy is stored under the client's
// name in its stored form (stored_name_encoding.h, long_name_form.h), older versions
// are that + "-FP<mtime>", remote deletion records that + "-FP<time of deletion>deleted".
// No stored form holds "-FP", so the first "-FP" of a name is always the engine's.
#include <cstdint>
#include <string>
#include <string_view>

namespace backupengine {

// The pool root and the absolute client path joined with exactly one "/", every
// component of the client path in its stored form on disk.
std::string pool_path(std::string_view root, std::string_view client_path);

// `folder` and `name` joined with exactly one "/", nothing encoded.
std::string join_path(std::string_view folder, std::string_view name);

// The client path of a path below `root` (the inverse of pool_path, reading the name
// files of long names); a version or deletion record keeps its "-FP..." ending after
// the client name. Empty when `pool_file` is not below root.
std::string client_path_of(std::string_view root, std::string_view pool_file);

std::string version_name(std::string_view name, std::int64_t mtime);
std::string deletion_record_name(std::string_view name, std::int64_t deleted_at);

// "-FP" somewhere and "deleted" at the very end.
bool is_deletion_record(std::string_view name);

// "-FP" somewhere and not "deleted" at the end.
bool is_version_name(std::string_view name);

// The stored name of the file an entry belongs to: the name before its first "-FP".
std::string stored_base_of(std::string_view stored_name);

// The client file name of a listed (wire) name: its stored base, decoded.
std::string client_name_of(std::string_view wire_name);

// A current copy is neither a version, nor a deletion record, nor an engine file.
bool is_current_copy_name(std::string_view stored_name);

// Stored copies are written under a temporary name first and renamed into place.
std::string temporary_name();
// Exactly the form temporary_name makes.
bool is_temporary_name(std::string_view name);
// Temporaries, the mark that makes a folder a pool, and the name files of long names.
// Client files never have these names in a pool: their stored form differs.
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
