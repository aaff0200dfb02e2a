// The installation's data folders below $QUORVEX_HOME.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/shell/shell.h"

namespace platform::shell {
namespace {

// Takes $HOME when set and not empty, else the user database entry for the real user id, else
// /tmp.
std::filesystem::path home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    // No $HOME (a service, a stripped environment): ask the user database.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the limit is unknown, and a fixed 16384 bytes is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return found->pw_dir;
    }
    return "/tmp";
}

}  // namespace

std::filesystem::path quorvex_home() {
    const char* configured = std::getenv("QUORVEX_HOME");
    // An empty value counts as unset.
    if (configured != nullptr && *configured != '\0') return configured;
    return home_folder() / ".local" / "share" / "quorvex";
}

// Derived anew on each call, so a change to $QUORVEX_HOME takes effect at once; nothing is
// created.
std::filesystem::path common_app_data() { return quorvex_home() / "ProgramData"; }

}  // namespace platform::shell
