/*
 * Resolves paths that may not exist yet to a real location, and decides whether a folder may be a
 * pool or lies within one. resolved_path is the base: confined_to and folder_confinement compare
 * its result with a resolved pool root. pool_root_refusal checks a candidate against the home,
 * state, protected and other pool folders. make_pool_root creates a private folder holding the
 * mark file that pool_root_refusal and carries_pool_mark look for.
 */
#include "backupengine/pool_confinement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "backupengine/pool_naming.h"

namespace backupengine {

namespace {
constexpr const char* pool_mark = ".fpsrv-pool";  // is_engine_file_name knows it

// A path that cannot be resolved is compared as written.
std::string real_or_self(const std::string& path) {
    auto resolved = resolved_path(path);
    return resolved ? *resolved : path;
}

bool folder_is_empty(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened counts as not empty.
    if (!dir) return false;
    bool empty = true;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}
}  // namespace

std::optional<std::string> resolved_path(std::string_view path) {
    if (path.empty() || path.front() != '/' || has_dot_segment(path)) return std::nullopt;
    std::string existing = without_trailing_slash(path);
    std::string rest;
    // Walks up until realpath succeeds, collecting the missing tail: for "/a/b/c" where only /a
    // exists and resolves to /x, rest grows to "/c" and then "/b/c", and the result is "/x/b/c".
    for (int appeared = 0;;) {
        char buffer[PATH_MAX];
        if (::realpath(existing.c_str(), buffer)) {
            std::string result = buffer;
            if (!rest.empty()) result = result == "/" ? rest : result + rest;
            return result;
        }
        // Any error other than a missing part, such as a denied permission, leaves the path
        // unresolved.
        if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
        struct stat entry {};
        if (::lstat(existing.c_str(), &entry) == 0) {
            // A link to nothing yet: where it would lead is unknown, so it leads nowhere.
            if (S_ISLNK(entry.st_mode)) return std::nullopt;
            // Anything else was made since realpath looked (another worker making its
            // folders): resolve it again, a few times at most.
            if (++appeared > 8) return std::nullopt;
            continue;
        }
        std::size_t slash = existing.rfind('/');
        if (slash == std::string::npos || existing == "/") return std::nullopt;
        rest = existing.substr(slash) + rest;
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
}

bool confined_to(std::string_view real_root, std::string_view path) {
    auto resolved = resolved_path(path);
    return resolved && !real_root.empty() && is_same_or_below(real_root, *resolved);
}

bool folder_confinement::allows(std::string_view real_root, const std::string& folder) {
    // Remembers the last pair that passed, so repeated checks of one folder skip resolving it; a
    // failed check leaves the cached pair as it was.
    if (root_ == real_root && folder_ == folder) return true;
    if (!confined_to(real_root, folder)) return false;
    root_ = real_root;
    folder_ = folder;
    return true;
}

std::optional<file_identity> identity_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return file_identity{info.st_dev, info.st_ino};
}

std::string pool_root_refusal(const std::string& candidate, const pool_root_limits& limits) {
    if (candidate.empty() || candidate.front() != '/') return "a pool must be an absolute path";
    if (has_dot_segment(candidate)) return "a pool path may not hold . or ..";
    auto real = resolved_path(candidate);
    if (!real) return "the pool path cannot be resolved";
    if (*real == "/") return "the root folder cannot be a pool";
    // Only the home folder itself is refused; a folder below it can still be a pool.
    if (!limits.home.empty() && *real == real_or_self(limits.home))
        return "the home folder cannot be a pool";
    // A state folder at or below the candidate would end up inside the pool.
    if (is_same_or_below(*real, real_or_self(limits.state_folder)))
        return "the engine's state folder or a folder above it cannot be a pool";
    for (const auto& folder : limits.protected_folders)
        if (is_same_or_below(real_or_self(folder), *real))
            return "a pool cannot lie in a protected folder: " + folder;
    for (const auto& pool : limits.other_pools) {
        std::string other = real_or_self(pool);
        if (is_same_or_below(other, *real) || is_same_or_below(*real, other))
            return "a pool cannot hold or lie in the other pool";
    }
    struct stat info {};
    if (::stat(real->c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return "the pool path is not a folder";
        struct stat mark {};
        // An existing folder is accepted only when it is empty or already marked, so an ordinary
        // folder full of files is never adopted.
        if (!folder_is_empty(*real) && ::lstat((*real + "/" + pool_mark).c_str(), &mark) != 0)
            return "the folder holds files and is not a pool of this engine";
    }
    // An empty string means the candidate is accepted.
    return {};
}

bool make_private_folder(const std::string& folder, std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) {
        error = "cannot create " + folder + ": " + code.message();
        return false;
    }
    if (::chmod(folder.c_str(), 0700) != 0) {
        error = "cannot protect " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool make_pool_root(const std::string& root, std::string& error) {
    if (!make_private_folder(root, error)) return false;
    std::string mark = root + "/" + pool_mark;
    // Without O_EXCL an existing mark is kept, so marking an existing pool again succeeds;
    // O_NOFOLLOW refuses a symlink in the mark's place.
    int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "cannot mark " + root + " as a pool: " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

bool carries_pool_mark(const std::string& root) {
    struct stat mark {};
    // Here only a regular file counts as a mark, while pool_root_refusal accepts any entry with
    // that name.
    return ::lstat((root + "/" + pool_mark).c_str(), &mark) == 0 && S_ISREG(mark.st_mode);
}

}  // namespace backupengine
