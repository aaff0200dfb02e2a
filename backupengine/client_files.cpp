/*
 * Opens and inspects files and folders of a protected item without following any symbolic link
 * between the item's root and the entry. A path is split into names below the root, and each
 * folder on the way is opened with openat and O_NOFOLLOW. Every failure fills a client_failure
 * with the errno and whether it arose on the way or at the entry itself, and also sets errno.
 * client_entry_gone uses that split to tell a deleted entry from one that only cannot be read, and
 * client_failure_reason turns a failure into log text.
 */
#include "backupengine/client_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace backupengine {

namespace {

// Returns -1 so that callers can return its result directly.
int fail(client_failure& failure, int error, bool on_the_way) {
    failure = {error, on_the_way};
    errno = error;
    return -1;
}

// The names from `root` down to `path`, or false (EINVAL) when `path` is not below
// `root` or names an empty, "." or ".." segment.
bool names_below(const std::string& root, const std::string& path,
                 std::vector<std::string>& names) {
    names.clear();
    if (path == root) return true;
    std::string_view rest;
    // With root "/" and path "/a/b" the names are {a, b}. With root "/home", the path "/home/u/f"
    // gives {u, f}, while "/homes/x" is refused because the character after the root is no slash.
    if (root == "/") {
        if (path.size() < 2 || path.front() != '/') return false;
        rest = std::string_view(path).substr(1);
    } else {
        if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
            path[root.size()] != '/')
            return false;
        rest = std::string_view(path).substr(root.size() + 1);
    }
    for (;;) {
        std::size_t slash = rest.find('/');
        std::string_view name = rest.substr(0, slash);
        // An empty name rejects "//" inside the path and a trailing slash.
        if (name.empty() || name == "." || name == "..") return false;
        names.emplace_back(name);
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

int open_root(const std::string& root, int flags, client_failure& failure, bool on_the_way) {
    if (root.empty() || root.front() != '/') return fail(failure, EINVAL, on_the_way);
    int fd = ::open(root.c_str(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    int error = errno;
    struct stat info {};
    // An open with O_NOFOLLOW may report a link as either ELOOP or ENOTDIR, so lstat decides: a
    // link becomes ELOOP and anything else becomes ENOTDIR.
    if ((error == ENOTDIR || error == ELOOP) && ::lstat(root.c_str(), &info) == 0)
        error = S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR;
    return fail(failure, error, on_the_way);
}

// The folder holding the last of `names`, reached from the root; O_PATH is enough for
// passing through, so a folder that may be searched but not listed is no obstacle.
int open_folder_of_entry(const std::string& root, const std::vector<std::string>& names,
                         client_failure& failure) {
    int fd = open_root(root, O_PATH, failure, true);
    // Stops before the last name and closes each folder once the next is open, so only the parent
    // stays open.
    for (std::size_t i = 0; fd >= 0 && i + 1 < names.size(); ++i) {
        int next = ::openat(fd, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        ::close(fd);
        // A link where a folder was is no folder on this way.
        if (next < 0) return fail(failure, error == ELOOP ? ENOTDIR : error, true);
        fd = next;
    }
    return fd;
}

}  // namespace

int open_protected_folder(const std::string& root, client_failure& failure) {
    // Opened readable rather than O_PATH so that the folder can be listed, and a failure counts as
    // at the entry.
    return open_root(root, O_RDONLY, failure, false);
}

int open_client_folder(const std::string& root, const std::string& folder,
                       client_failure& failure) {
    std::vector<std::string> names;
    if (!names_below(root, folder, names)) return fail(failure, EINVAL, false);
    if (names.empty()) return open_protected_folder(root, failure);
    int parent = open_folder_of_entry(root, names, failure);
    if (parent < 0) return -1;
    int fd =
        ::openat(parent, names.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    ::close(parent);
    // A link in place of the wanted folder is reported as ENOTDIR at the entry, not on the way.
    if (fd < 0) return fail(failure, error == ELOOP ? ENOTDIR : error, false);
    return fd;
}

bool look_at_client_entry(const std::string& root, const std::string& path, struct stat& info,
                          client_failure& failure) {
    std::vector<std::string> names;
    if (!names_below(root, path, names)) {
        fail(failure, EINVAL, false);
        return false;
    }
    // When the path is the root itself there are no names, so the absolute root string is looked
    // at directly.
    int parent = AT_FDCWD;
    const char* name = root.c_str();
    if (!names.empty()) {
        parent = open_folder_of_entry(root, names, failure);
        if (parent < 0) return false;
        name = names.back().c_str();
    }
    // errno is saved before close can change it.
    bool found = ::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    int error = errno;
    if (parent != AT_FDCWD) ::close(parent);
    if (!found) fail(failure, error, false);
    return found;
}

int open_client_file(const std::string& root, const std::string& path, struct stat& info,
                     client_failure& failure) {
    std::vector<std::string> names;
    if (!names_below(root, path, names)) return fail(failure, EINVAL, false);
    int parent = AT_FDCWD;
    const char* name = root.c_str();
    if (!names.empty()) {
        parent = open_folder_of_entry(root, names, failure);
        if (parent < 0) return -1;
        name = names.back().c_str();
    }
    auto done = [&](int result, int error) {
        if (parent != AT_FDCWD) ::close(parent);
        return result >= 0 ? result : fail(failure, error, false);
    };
    // Looked at first, so a device or FIFO is never opened at all.
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return done(-1, errno);
    if (S_ISLNK(info.st_mode)) return done(-1, ELOOP);
    if (!S_ISREG(info.st_mode)) return done(-1, EINVAL);
    // O_NONBLOCK and O_NOCTTY keep the open harmless if the entry was replaced after fstatat, and
    // the fstat below checks the file that was actually opened; info ends up describing that file.
    int fd = ::openat(parent, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return done(-1, errno);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return done(-1, EINVAL);
    }
    return done(fd, 0);
}

bool client_entry_gone(const std::string& root, const std::string& path) {
    struct stat info {};
    if (root.empty()) return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
    client_failure failure;
    if (look_at_client_entry(root, path, info, failure)) return false;
    // Gone means missing, or a folder on the way is no longer a folder (a link or a file now).
    // With a root of /data, the path /data/a/f counts as gone once a turns into a link, but an
    // EACCES failure does not count as gone.
    return failure.error == ENOENT || (failure.error == ENOTDIR && failure.on_the_way);
}

std::string client_failure_reason(const client_failure& failure, std::string_view what) {
    std::string thing(what);
    // For EACCES on the way with what "file", the reply is "permission denied: cannot reach the
    // file".
    switch (failure.error) {
        case EACCES:
        case EPERM:
            return (failure.on_the_way ? "permission denied: cannot reach the "
                                       : "permission denied: cannot read the ") +
                   thing;
        case ELOOP:
            return "the protected " + thing + " is a symbolic link";
        case ENAMETOOLONG:
            return "the path of the " + thing + " is too long";
        default:
            return "cannot read the " + thing + ": " + std::strerror(failure.error);
    }
}

}  // namespace backupengine
