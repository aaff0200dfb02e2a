// The server side: one listening socket, requests served one after another on the
// calling thread, callers of other users turned away.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/rpc/rpc.h"

namespace platform::rpc {
namespace {

namespace fs = std::filesystem;

struct Program {
    unsigned long program;
    unsigned long version;
    dispatch_function dispatch;
};

// The run time dispatches by a plain function; this table leads it to ours.
std::mutex g_programs_lock;
std::vector<Program> g_programs;

bool peer_is_own_user(const SVCXPRT* transport) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(transport->xp_fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::geteuid();
}

void dispatch_checked(struct svc_req* request, SVCXPRT* transport) {
    if (!peer_is_own_user(transport)) {
        ::svcerr_weakauth(transport);
        return;
    }
    dispatch_function dispatch = nullptr;
    {
        std::lock_guard lock(g_programs_lock);
        for (const auto& entry : g_programs) {
            if (entry.program == request->rq_prog && entry.version == request->rq_vers)
                dispatch = entry.dispatch;
        }
    }
    if (dispatch == nullptr) {
        ::svcerr_noprog(transport);
        return;
    }
    dispatch(request, transport);
}

[[noreturn]] void fail(rpc_status status, const fs::path& socket, const std::string& why) {
    throw rpc_error(status, socket.string() + ": " + why);
}

// Ends the connections still open: each sees its end at once, and the run time,
// asked to read it, lets its transport go.
void close_connections(int listen_fd) {
    std::vector<pollfd> open;
    for (int i = 0; i < svc_max_pollfd; ++i) {
        const int fd = svc_pollfd[i].fd;
        if (fd < 0 || fd == listen_fd) continue;
        ::shutdown(fd, SHUT_RDWR);
        open.push_back({fd, POLLIN, POLLIN});
    }
    if (!open.empty()) ::svc_getreq_poll(open.data(), static_cast<int>(open.size()));
}

}  // namespace

server::server(const fs::path& socket) : socket_(socket) {
    ignore_broken_pipes();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket.native().size() >= sizeof address.sun_path)
        fail(rpc_status::invalid_endpoint, socket, "path too long");
    std::memcpy(address.sun_path, socket.c_str(), socket.native().size() + 1);

    // The lock says whose socket it is: held as long as its server runs, gone with
    // it even after kill -9, so a socket without a locked owner is stale.
    const fs::path lock_path = socket.string() + ".lock";
    lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0) fail(rpc_status::out_of_resources, lock_path, std::strerror(errno));
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lock_fd_);
        if (error == EWOULDBLOCK) fail(rpc_status::endpoint_in_use, socket, "another server runs on it");
        fail(rpc_status::out_of_resources, lock_path, std::strerror(error));
    }
    try {
        struct stat state {};
        if (::lstat(socket.c_str(), &state) == 0) {
            if (!S_ISSOCK(state.st_mode)) fail(rpc_status::invalid_endpoint, socket, "exists and is not a socket");
            ::unlink(socket.c_str());
        }
        listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listen_fd_ < 0) fail(rpc_status::out_of_resources, socket, std::strerror(errno));
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listen_fd_, SOMAXCONN) != 0)
            fail(rpc_status::out_of_resources, socket, std::strerror(errno));
        if (::pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
            fail(rpc_status::out_of_resources, socket, std::strerror(errno));
        transport_ = ::svc_vc_create(listen_fd_, 0, 0);
        if (transport_ == nullptr) fail(rpc_status::out_of_resources, socket, "cannot serve the socket");
        listen_fd_ = -1;  // the transport owns it now
    } catch (...) {
        if (listen_fd_ >= 0) {
            ::close(listen_fd_);
            ::unlink(socket.c_str());
        }
        for (int& fd : stop_pipe_) {
            if (fd >= 0) ::close(fd);
        }
        ::close(lock_fd_);
        throw;
    }
}

server::~server() {
    close_connections(transport_->xp_fd);
    {
        std::lock_guard lock(g_programs_lock);
        for (const auto& entry : g_programs) ::svc_unreg(entry.program, entry.version);
        g_programs.clear();
    }
    ::unlink(socket_.c_str());
    SVC_DESTROY(transport_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
    ::close(lock_fd_);
}

void server::add_program(unsigned long program, unsigned long version, dispatch_function dispatch) {
    {
        std::lock_guard lock(g_programs_lock);
        g_programs.push_back({program, version, dispatch});
    }
    if (!::svc_reg(transport_, program, version, dispatch_checked, nullptr))
        fail(rpc_status::out_of_resources, socket_, "cannot register the program");
}

void server::serve() {
    for (;;) {
        std::vector<pollfd> fds(svc_pollfd, svc_pollfd + svc_max_pollfd);
        fds.push_back({stop_pipe_[0], POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            fail(rpc_status::out_of_resources, socket_, std::strerror(errno));
        }
        if (fds.back().revents != 0) return;
        ::svc_getreq_poll(fds.data(), ready);
    }
}

void server::stop() {
    const char wake = 's';
    [[maybe_unused]] const auto written = ::write(stop_pipe_[1], &wake, 1);
}

}  // namespace platform::rpc
