/*
 * Opens RPC clients over a Unix stream socket: connect checks that the path fits, connects,
 * refuses a server run by another user, and wraps the socket in a stream RPC client with a
 * 25-second call timeout. A client is the only owner of its handle; a move passes the handle on
 * and leaves the source empty, and destruction releases it. Once the handle exists it also owns
 * the socket, so every earlier failure path closes the descriptor itself.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <signal.h>

#include "platform/rpc/rpc.h"

namespace platform::rpc {
namespace {

// A call waits this long for its answer before it counts as failed.
constexpr timeval kCallTimeout{25, 0};

}  // namespace

// Ignores SIGPIPE once per process, and only while it has the default action, so a write to a
// closed server socket fails with EPIPE instead of ending the process, and a handler the program
// set is kept.
void ignore_broken_pipes() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });
}

client client::connect(const std::filesystem::path& socket, unsigned long program,
                       unsigned long version) {
    ignore_broken_pipes();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, hence the >= test.
    if (socket.native().size() >= sizeof address.sun_path)
        throw rpc_error(rpc_status::invalid_endpoint, "socket path too long: " + socket.string());
    std::memcpy(address.sun_path, socket.c_str(), socket.native().size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw rpc_error(rpc_status::out_of_resources, std::strerror(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        throw rpc_error(rpc_status::server_unavailable,
                        "nobody answers on " + socket.string() + ": " + std::strerror(error));
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    // SO_PEERCRED gives the uid of the process that created the server socket.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        throw rpc_error(rpc_status::access_denied, socket.string() + " is served by another user");
    }
    netbuf server_address{sizeof address, sizeof address, &address};
    CLIENT* handle = ::clnt_vc_create(fd, &server_address, program, version, 0, 0);
    if (handle == nullptr) {
        ::close(fd);
        throw rpc_error(rpc_status::out_of_resources, ::clnt_spcreateerror(socket.c_str()));
    }
    // Makes clnt_destroy close the descriptor, so from here the handle owns the socket.
    clnt_control(handle, CLSET_FD_CLOSE, nullptr);
    timeval timeout = kCallTimeout;
    clnt_control(handle, CLSET_TIMEOUT, reinterpret_cast<char*>(&timeout));
    return client(handle);
}

client::~client() {
    if (handle_ != nullptr) clnt_destroy(handle_);
}

client::client(client&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

// The old handle is destroyed before taking the other's; a self-move changes nothing.
client& client::operator=(client&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) clnt_destroy(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

}  // namespace platform::rpc
