#pragma once
// Who is at the other end of a local socket.
#include <sys/types.h>

#include <optional>
#include <string>

namespace platform::ipc {

struct PeerIdentity {
    pid_t pid = 0;
    uid_t uid = 0;
    // The folder of the peer's executable, ending with '/'; empty when unreadable.
    std::string program_folder;
};

// From the socket's peer credentials, then the peer process's executable.
std::optional<PeerIdentity> peer_of(int socket_fd);

// The folder (ending with '/') of a process's executable, without the " (deleted)"
// mark a replaced file leaves; empty when it cannot be read.
std::string program_folder_of(pid_t pid);

}  // namespace platform::ipc
