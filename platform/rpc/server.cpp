// The server side: one listening socket and every connection served from one event
// loop on non-blocking sockets, so that no caller can hold up another; callers of other
// users turned away.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <optional>
#include <vector>

#include "platform/rpc/rpc.h"

namespace platform::rpc {
namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

[[noreturn]] void fail(rpc_status status, const fs::path& socket, const std::string& why) {
    throw rpc_error(status, socket.string() + ": " + why);
}

bool peer_is_own_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

struct connection {
    connection(int fd, std::size_t max_record_bytes, clock::time_point now)
        : fd(fd), own_user(peer_is_own_user(fd)), reader(max_record_bytes), last_input(now) {}
    ~connection() { ::close(fd); }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    bool answering() const { return sent < output.size(); }

    int fd;
    bool own_user;
    record_reader reader;
    std::string input;  // read, not yet taken (calls that came while one was answered)
    std::string output;
    std::size_t sent = 0;
    // Set from a request's first byte until its answer is written.
    std::optional<clock::time_point> deadline;
    clock::time_point last_input;
};

// One event loop's connections and what it does with them.
class connections {
  public:
    connections(const server_limits& limits, const std::vector<program_entry>& programs)
        : limits_(limits), programs_(programs) {}

    void accept_from(int listen_fd) {
        accepting_ = true;
        // A bounded batch, so that a flood of connections does not starve the others.
        for (int n = 0; n < 64; ++n) {
            if (open_.size() >= limits_.max_connections && !make_room()) {
                // Nobody can make room: the caller waits in the backlog until someone goes.
                accepting_ = false;
                return;
            }
            const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // Out of descriptors: make room for the next round, or wait for it.
                if ((errno == EMFILE || errno == ENFILE) && !make_room()) accepting_ = false;
                return;
            }
            open_.emplace_back(fd, limits_.max_record_bytes, clock::now());
        }
    }

    // Polls the listening socket only while a connection can be taken.
    bool accepting() const { return accepting_; }

    void add_to(std::vector<pollfd>& fds) const {
        for (const auto& c : open_)
            fds.push_back({c.fd, static_cast<short>(c.answering() ? POLLOUT : POLLIN), 0});
    }

    // The poll results for the connections, in the order add_to gave them.
    void handle(const pollfd* results) {
        auto it = open_.begin();
        for (std::size_t i = 0, n = open_.size(); i < n; ++i) {
            const short events = results[i].revents;
            bool keep = true;
            if (events & POLLNVAL) {
                keep = false;
            } else if (events & POLLOUT) {
                keep = write_some(*it) && take_input(*it);
            } else if (events & (POLLIN | POLLHUP | POLLERR)) {
                keep = read_some(*it);
            }
            if (keep) {
                ++it;
            } else {
                it = open_.erase(it);
                accepting_ = true;
            }
        }
    }

    // Closes the connections whose request ran out of time; the time until the next
    // deadline (-1: none).
    int expire() {
        const auto now = clock::now();
        std::optional<clock::time_point> next;
        for (auto it = open_.begin(); it != open_.end();) {
            if (it->deadline && *it->deadline <= now) {
                it = open_.erase(it);
                accepting_ = true;
                continue;
            }
            if (it->deadline && (!next || *it->deadline < *next)) next = it->deadline;
            ++it;
        }
        if (!accepting_) return 100;  // look for room again soon
        if (!next) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 60000));
    }

    void close_all() {
        for (auto& c : open_) ::shutdown(c.fd, SHUT_RDWR);
        open_.clear();
    }

  private:
    // Closes the connection that has waited longest for its caller, unless every one
    // is busy answering.
    bool make_room() {
        auto stalest = open_.end();
        for (auto it = open_.begin(); it != open_.end(); ++it) {
            if (it->answering()) continue;
            if (stalest == open_.end() || it->last_input < stalest->last_input) stalest = it;
        }
        if (stalest == open_.end()) return false;
        open_.erase(stalest);
        return true;
    }

    bool read_some(connection& c) {
        char buffer[65536];
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) return false;  // the caller is gone, with or without its answer
        c.last_input = clock::now();
        c.input.append(buffer, static_cast<std::size_t>(n));
        return take_input(c);
    }

    // Answers the calls read so far, one at a time: the next waits for the answer to
    // the last to be written.
    bool take_input(connection& c) {
        while (!c.answering() && !c.input.empty()) {
            if (!c.deadline) c.deadline = clock::now() + limits_.request_deadline;
            std::size_t used = 0;
            const auto state = c.reader.take(c.input, used);
            c.input.erase(0, used);
            if (state == record_reader::state::too_large) return false;
            if (state == record_reader::state::incomplete) break;
            c.output = answer_call(programs_, c.reader.record(), c.own_user);
            c.sent = 0;
            c.reader.next_record();
            if (!write_some(c)) return false;
        }
        if (!c.answering() && c.input.empty() && !c.reader.in_record()) c.deadline.reset();
        return true;
    }

    bool write_some(connection& c) {
        while (c.answering()) {
            const ssize_t n =
                ::send(c.fd, c.output.data() + c.sent, c.output.size() - c.sent, MSG_NOSIGNAL);
            if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
            c.sent += static_cast<std::size_t>(n);
        }
        c.output.clear();
        c.output.shrink_to_fit();
        c.sent = 0;
        return true;
    }

    const server_limits& limits_;
    const std::vector<program_entry>& programs_;
    std::list<connection> open_;
    bool accepting_ = true;
};

}  // namespace

server::server(const fs::path& socket, server_limits limits) : socket_(socket), limits_(limits) {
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
        listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listen_fd_ < 0) fail(rpc_status::out_of_resources, socket, std::strerror(errno));
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listen_fd_, SOMAXCONN) != 0)
            fail(rpc_status::out_of_resources, socket, std::strerror(errno));
        if (::pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
            fail(rpc_status::out_of_resources, socket, std::strerror(errno));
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
    ::unlink(socket_.c_str());
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
    ::close(lock_fd_);
}

void server::add_program(unsigned long program, unsigned long version, dispatch_function dispatch) {
    programs_.push_back({program, version, dispatch});
}

void server::serve() {
    connections open(limits_, programs_);
    std::vector<pollfd> fds;
    for (;;) {
        const int timeout = open.expire();
        fds.clear();
        fds.push_back({stop_pipe_[0], POLLIN, 0});
        fds.push_back({listen_fd_, static_cast<short>(open.accepting() ? POLLIN : 0), 0});
        open.add_to(fds);
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            open.close_all();
            fail(rpc_status::out_of_resources, socket_, std::strerror(errno));
        }
        if (fds[0].revents != 0) break;
        open.handle(fds.data() + 2);
        if (fds[1].revents != 0 || !open.accepting()) open.accept_from(listen_fd_);
    }
    open.close_all();
}

void server::stop() {
    const char wake = 's';
    [[maybe_unused]] const auto written = ::write(stop_pipe_[1], &wake, 1);
}

}  // namespace platform::rpc
