// The per-user folder that holds the sockets and named objects of one log-on.
#include "platform/ipc/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace platform::ipc {

void ensure_private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "cannot create " + folder.string());
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot read " + folder.string());
    // Another user could have planted the folder (or a link) in a shared /tmp first.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        throw std::system_error(EPERM, std::generic_category(),
                                folder.string() + " is not a private folder of this user");
}

std::filesystem::path user_runtime_folder() {
    std::filesystem::path folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        folder = std::filesystem::path(runtime) / "quorvex";
    else
        folder = "/tmp/quorvex-" + std::to_string(::geteuid());
    ensure_private_folder(folder);
    return folder;
}

}  // namespace platform::ipc
