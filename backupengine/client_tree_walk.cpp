#include "backupengine/client_tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "backupengine/pool_naming.h"

namespace backupengine {

namespace {

// Each folder's descriptor is kept while its subfolders are walked, down to this
// depth; deeper folders are reached from the root again, so a deep tree cannot use
// up the process's descriptors.
constexpr int kept_depth = 64;

bool gone(const client_failure& failure) {
    return failure.error == ENOENT || failure.error == ENOTDIR;
}

bool stopping(const client_tree_visitor& visitor) { return visitor.stopping && visitor.stopping(); }

// Closes what it holds, also when a visitor throws.
class descriptor {
  public:
    explicit descriptor(int fd) : fd_(fd) {}
    ~descriptor() { reset(); }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

struct folder_closer {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Walks the open folder `fd` and closes it; `depth` counts the descriptors held above.
void walk_open_folder(const std::string& root, int fd, const std::string& folder, int depth,
                      const client_tree_visitor& visitor) {
    descriptor own(fd);
    if (visitor.opened) visitor.opened(folder);
    std::unique_ptr<DIR, folder_closer> dir;
    if (int listing = ::fcntl(fd, F_DUPFD_CLOEXEC, 0); listing >= 0) {
        dir.reset(::fdopendir(listing));
        if (!dir) {
            int error = errno;
            ::close(listing);
            errno = error;
        }
    }
    if (!dir) {
        if (visitor.unreadable) visitor.unreadable(folder, {errno, false});
        return;
    }
    std::vector<std::string> subfolders;
    int refused = 0;
    while (dirent* entry = ::readdir(dir.get())) {
        if (stopping(visitor)) break;
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // A folder that may be listed but not searched hides what its entries are.
            if (errno != ENOENT) refused = errno;
            continue;
        }
        std::string path = join_path(folder, name);
        if (visitor.covers && !visitor.covers(path)) continue;
        if (S_ISDIR(info.st_mode)) {
            if (!visitor.never_walked || !visitor.never_walked(info)) subfolders.emplace_back(name);
        } else if (S_ISREG(info.st_mode) && visitor.file) {
            visitor.file(path, info);
        }
    }
    dir.reset();
    if (refused) {
        if (visitor.unreadable) visitor.unreadable(folder, {refused, false});
    } else if (visitor.listed && !stopping(visitor)) {
        visitor.listed(folder);
    }
    if (depth >= kept_depth) own.reset();
    for (const auto& name : subfolders) {
        if (stopping(visitor)) break;
        std::string path = join_path(folder, name);
        client_failure failure;
        int child = -1;
        if (own.get() >= 0) {
            child =
                ::openat(own.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A link where the folder was is no folder to walk.
            if (child < 0) failure = {errno == ELOOP ? ENOTDIR : errno, false};
        } else {
            child = open_client_folder(root, path, failure);
        }
        if (child >= 0)
            walk_open_folder(root, child, path, depth + 1, visitor);
        else if (!gone(failure) && visitor.unreadable)
            visitor.unreadable(path, failure);
    }
}

}  // namespace

void walk_client_tree(const std::string& root, const std::string& folder,
                      const client_tree_visitor& visitor) {
    client_failure failure;
    int fd = open_client_folder(root, folder, failure);
    if (fd < 0) {
        // Gone is nothing to name; the protected folder swapped for a link (ELOOP) is.
        if (!gone(failure) && visitor.unreadable) visitor.unreadable(folder, failure);
        return;
    }
    walk_open_folder(root, fd, folder, 0, visitor);
}

}  // namespace backupengine
