#pragma once
// Keeping every path the engine touches inside what it may touch: pool paths stay
// within their pool after symbolic links are resolved, and a folder becomes a pool
// only when that cannot swallow the user's data or the engine's own state.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace backupengine {

// The path with every symbolic link resolved; the part that does not exist yet is
// appended as given. Nothing for a relative path or one with "." or "..".
std::optional<std::string> resolved_path(std::string_view path);

// `path` is absolute, has no "." or ".." segment, and lies at or below `real_root`
// (a resolved path) once its symbolic links are resolved.
bool confined_to(std::string_view real_root, std::string_view path);

// Remembers the last folder found inside its pool, so that copies into one folder
// resolve it once. One per thread.
class folder_confinement {
  public:
    bool allows(std::string_view real_root, const std::string& folder);

  private:
    std::string root_, folder_;
};

struct file_identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const file_identity&) const = default;
};

// The identity of what `path` names, symbolic links followed.
std::optional<file_identity> identity_of(const std::string& path);

struct pool_root_limits {
    std::string state_folder;
    std::string home;
    std::vector<std::string> protected_folders;
    std::vector<std::string> other_pools;
};

// Why `candidate` may not become a pool, or empty when it may.
std::string pool_root_refusal(const std::string& candidate, const pool_root_limits& limits);

// Creates the pool folder (mode 0700) and the engine's mark in it.
bool make_pool_root(const std::string& root, std::string& error);

// Whether the folder holds the engine's mark (a regular file).
bool carries_pool_mark(const std::string& root);

// Creates a folder of the engine's own with mode 0700 (tightening an existing one).
bool make_private_folder(const std::string& folder, std::string& error);

}  // namespace backupengine
