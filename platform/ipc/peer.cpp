// Peer credentials of local sockets.
#include "platform/ipc/peer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

namespace platform::ipc {

std::string program_folder_of(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    // A result that fills the whole 4096-byte buffer may have been cut, so it counts as
    // unreadable, just like a failed read.
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
    target.resize(static_cast<std::size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    if (target.ends_with(deleted)) target.resize(target.size() - deleted.size());
    const auto slash = target.rfind('/');
    if (slash == std::string::npos) return {};
    // The folder keeps its trailing slash: "/opt/app/bin/prog" gives "/opt/app/bin/".
    return target.substr(0, slash + 1);
}

std::optional<PeerIdentity> peer_of(int socket_fd) {
    struct ucred cred {};
    socklen_t size = sizeof cred;
    // SO_PEERCRED gives the credentials the peer had when it connected. A pid of zero or less is
    // treated as no usable peer.
    if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || cred.pid <= 0)
        return std::nullopt;
    return PeerIdentity{cred.pid, cred.uid, program_folder_of(cred.pid)};
}

}  // namespace platform::ipc
