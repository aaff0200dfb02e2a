// Single instance per installation over a Unix socket guarded by a lock file.
#include "platform/ipc/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/ipc/peer.h"

namespace platform::ipc {
namespace {

// At two bytes per unit, 260 units make the 520-byte length that both sides put in and expect in
// the header.
constexpr std::size_t record_bytes = forward_units * sizeof(char16_t);

// Written and read as raw memory, so both numbers travel in the host's byte order.
struct RecordHeader {
    std::uint32_t number;
    std::uint32_t size;
};

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Fails instead of cutting when the path plus its NUL does not fit sun_path, and the copy includes
// the NUL.
bool fill_address(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    // Recomputes the time left on each pass, so a poll broken by a signal resumes with only what
    // remains before the deadline.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// Keeps reading until exactly `size` bytes have arrived, each wait bounded by the same overall
// deadline. End of stream, an error or the deadline gives false.
bool read_all(int fd, void* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        if (!wait_for(fd, POLLIN, deadline)) return false;
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into a failed send instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Returns -1 for a path that is too long as well as for no listener, such as a leftover socket
// file.
int connect_to(const std::filesystem::path& path) {
    sockaddr_un address{};
    if (!fill_address(path, address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ForwardBuffer make_forward_buffer(std::u16string_view command_line) {
    ForwardBuffer buffer{};
    std::size_t n = std::min(command_line.size(), forward_units - 1);
    // Backs off one unit only when the line was cut and the last kept unit opens a pair. A pair at
    // units 258 and 259 of a longer line leaves 258 units.
    if (n < command_line.size() && n > 0 && is_high_surrogate(command_line[n - 1])) --n;
    std::copy_n(command_line.begin(), n, buffer.begin());
    return buffer;
}

// Stops at the first zero or after 259 units, so a received buffer without a terminator still
// yields at most 259 units.
std::u16string forward_buffer_text(const ForwardBuffer& buffer) {
    std::size_t n = 0;
    while (n < forward_units - 1 && buffer[n] != 0) ++n;
    return std::u16string(buffer.data(), n);
}

SingleInstance::SingleInstance(std::filesystem::path folder, std::string name,
                               std::string program_folder)
    : socket_path_(folder / name),
      lock_path_(folder / (name + ".lock")),
      program_folder_(std::move(program_folder)) {}

// Only the primary has a listener, so only it unlinks the socket file. The lock file stays, and
// closing its descriptor drops the lock.
SingleInstance::~SingleInstance() {
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(socket_path_.c_str());
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

// Runs only while the lock is held, so any socket file there is a leftover. Without the unlink,
// bind would fail on that file.
bool SingleInstance::listen_here(std::string& message) {
    // Whatever socket file is left belongs to a host that died: the lock was free.
    ::unlink(socket_path_.c_str());
    sockaddr_un address{};
    if (!fill_address(socket_path_, address)) {
        message = "socket path too long: " + socket_path_.string();
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
        message = "cannot listen on " + socket_path_.string() + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    listen_fd_ = fd;
    return true;
}

SingleInstance::Outcome SingleInstance::claim_or_forward(const ForwardBuffer& line,
                                                        std::string& message) {
    using clock = std::chrono::steady_clock;
    // O_NOFOLLOW refuses a lock path that is a symbolic link.
    lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0) {
        message = "cannot open " + lock_path_.string() + ": " + std::strerror(errno);
        return Outcome::failed;
    }
    // The lock is held for the whole life of the instance; the system frees it when the
    // holder dies, so a socket file without a lock holder is stale.
    // The holder may still be starting (give it a moment to listen) or just ending (then
    // the lock comes free and this process takes over).
    const auto deadline = clock::now() + std::chrono::seconds(5);
    int fd = -1;
    for (;;) {
        if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0)
            return listen_here(message) ? Outcome::primary : Outcome::failed;
        // A holder that has the lock but does not listen yet refuses the connect. The loop then
        // sleeps 10 ms and tries the lock again, which also catches a holder that has just ended.
        if ((fd = connect_to(socket_path_)) >= 0) break;
        if (clock::now() >= deadline) {
            message = "the running instance does not answer on " + socket_path_.string();
            return Outcome::failed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(lock_fd_);
    // This process never got the lock, and clearing the descriptor keeps the destructor from
    // closing it a second time.
    lock_fd_ = -1;
    const auto peer = peer_of(fd);
    if (!peer || peer->uid != ::getuid()) {
        ::close(fd);
        message = "the instance socket " + socket_path_.string() + " belongs to another user";
        return Outcome::failed;
    }
    // Same user but another program folder: that instance would refuse the line, so this process
    // runs alone rather than failing.
    if (peer->program_folder != program_folder_) {
        ::close(fd);
        message = "the instance name is taken by a program in " + peer->program_folder +
                  "; running as a separate instance";
        return Outcome::standalone;
    }
    const RecordHeader header{forward_record_number, static_cast<std::uint32_t>(record_bytes)};
    char answer = 0;
    // A receiver that refuses closes without sending the answer byte, so read_all sees end of
    // stream and the outcome is failed.
    const bool delivered = write_all(fd, &header, sizeof header) &&
                           write_all(fd, line.data(), record_bytes) &&
                           read_all(fd, &answer, 1, clock::now() + std::chrono::seconds(5)) &&
                           answer == 1;
    ::close(fd);
    if (!delivered) {
        message = "the running instance did not take the command line";
        return Outcome::failed;
    }
    return Outcome::forwarded;
}

std::optional<std::u16string> SingleInstance::receive(std::string* refusal, int timeout_ms) {
    return receive_forwarded(listen_fd_, program_folder_, refusal, timeout_ms);
}

// Checks the peer's user and folder before reading anything, then reads the header and body
// against one deadline of timeout_ms. Every refusal closes the connection without the answer byte.
std::optional<std::u16string> receive_forwarded(int listen_fd, const std::string& program_folder,
                                                std::string* refusal, int timeout_ms) {
    auto refuse = [&](int fd, const std::string& why) -> std::optional<std::u16string> {
        if (fd >= 0) ::close(fd);
        if (refusal) *refusal = why;
        return std::nullopt;
    };
    if (listen_fd < 0) return refuse(-1, "not listening");
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return refuse(-1, std::string("accept: ") + std::strerror(errno));
    const auto peer = peer_of(fd);
    if (!peer || peer->uid != ::getuid()) return refuse(fd, "peer of another user");
    if (peer->program_folder != program_folder)
        return refuse(fd, "peer runs from " + peer->program_folder);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    RecordHeader header{};
    if (!read_all(fd, &header, sizeof header, deadline)) return refuse(fd, "no record");
    // Number and length must both match exactly, so a 519- or 1040-byte record is refused before
    // its body is read.
    if (header.number != forward_record_number || header.size != record_bytes)
        return refuse(fd, "not a command-line record");
    ForwardBuffer buffer{};
    if (!read_all(fd, buffer.data(), record_bytes, deadline)) return refuse(fd, "short record");
    // The answer is sent without checking the result, and the line counts as taken either way.
    const char taken = 1;
    write_all(fd, &taken, 1);
    ::close(fd);
    return forward_buffer_text(buffer);
}

}  // namespace platform::ipc
