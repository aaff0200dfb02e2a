// The per-user folder that holds the sockets and named objects of one log-on.
#include "platform/ipc/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/files/private_folder.h"
#include "platform/shell/shell.h"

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
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        const std::filesystem::path folder = std::filesystem::path(runtime) / "quorvex";
        ensure_private_folder(folder);
        return folder;
    }
    // Not in a shared folder such as /tmp, where another user could claim the name
    // first: the user's own data root holds it.
    const std::filesystem::path folder = platform::shell::quorvex_home() / "run";
    // A data root made here is the user's alone, as every other maker of it leaves it.
    std::error_code error;
    if (!platform::files::make_private_folder(folder, error))
        throw std::system_error(error, "cannot create " + folder.string());
    ensure_private_folder(folder);
    static std::once_flag told;
    std::call_once(told, [&] {
        std::fprintf(
            stderr, "XDG_RUNTIME_DIR is not set: local sockets and shared objects are kept in %s\n",
            folder.c_str());
    });
    return folder;
}

}  // namespace platform::ipc
