// The receiving side of second launches: one poll loop over the listening socket and
// the connections whose record has not fully arrived.
#include "platform/ipc/forward_receiver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <system_error>
#include <vector>

#include "platform/ipc/peer.h"
#include "platform/ipc/single_instance.h"

namespace platform::ipc {
namespace {

using clock = std::chrono::steady_clock;

// A record is an 8-byte header, a record number and then a byte count, followed by forward_units
// UTF-16 units. It is accepted only at exactly kRecordBytes.
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kRecordBytes = kHeaderBytes + forward_units * sizeof(char16_t);

// memcpy avoids an unaligned read. The value is taken in host byte order.
std::uint32_t read_u32(const char* p) {
    std::uint32_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// One accepted connection whose record has not fully arrived. It owns fd and closes it when
// destroyed, so erasing it from the list also closes the socket. Copying is deleted so fd is never
// closed twice, and bytes collects what has arrived so far.
struct waiting_sender {
    waiting_sender(int fd, clock::time_point deadline) : fd(fd), deadline(deadline) {}
    ~waiting_sender() { ::close(fd); }
    waiting_sender(const waiting_sender&) = delete;
    waiting_sender& operator=(const waiting_sender&) = delete;
    int fd;
    clock::time_point deadline;
    std::string bytes;
};

}  // namespace

// Accepts only a record whose header repeats forward_record_number and the payload's byte count.
// The payload is copied into a zeroed ForwardBuffer and turned into text by forward_buffer_text.
std::optional<std::u16string> decode_forward_record(std::string_view record) {
    if (record.size() != kRecordBytes) return std::nullopt;
    if (read_u32(record.data()) != forward_record_number ||
        read_u32(record.data() + 4) != forward_units * sizeof(char16_t))
        return std::nullopt;
    ForwardBuffer buffer{};
    std::memcpy(buffer.data(), record.data() + kHeaderBytes, forward_units * sizeof(char16_t));
    return forward_buffer_text(buffer);
}

// A max_waiting of 0 is raised to 1. The stop pipe must exist before the thread starts, because
// run() polls its read end from its first pass.
ForwardReceiver::ForwardReceiver(int listen_fd, std::string program_folder, LineHandler on_line,
                                 RefusalHandler on_refusal,
                                 std::chrono::milliseconds per_connection, std::size_t max_waiting)
    : listen_fd_(listen_fd),
      program_folder_(std::move(program_folder)),
      on_line_(std::move(on_line)),
      on_refusal_(std::move(on_refusal)),
      per_connection_(per_connection),
      max_waiting_(std::max<std::size_t>(max_waiting, 1)) {
    if (::pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(),
                                "cannot make the receiver's stop pipe");
    thread_ = std::thread([this] { run(); });
}

// One byte on the stop pipe makes run() return at its next poll. join waits for that before the
// pipe ends are closed, and run()'s local list closes every pending connection as it unwinds.
ForwardReceiver::~ForwardReceiver() {
    const char stop = 's';
    [[maybe_unused]] const auto written = ::write(stop_pipe_[1], &stop, 1);
    thread_.join();
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

// Each pass first refuses senders past their deadline and takes the nearest remaining deadline as
// the poll timeout (-1 when none wait). It then polls the stop pipe, the listening socket and
// every waiting sender in list order, so fds[i] for i ≥ 2 pairs with list entry i-2. Reads come
// before accepts, so newly accepted connections are first polled on the next pass.
void ForwardReceiver::run() {
    std::list<waiting_sender> waiting;
    std::vector<pollfd> fds;
    auto refuse = [&](std::list<waiting_sender>::iterator it, const std::string& why) {
        waiting.erase(it);
        if (on_refusal_) on_refusal_(why);
    };
    for (;;) {
        const auto now = clock::now();
        int timeout = -1;
        for (auto it = waiting.begin(); it != waiting.end();) {
            // next is taken before refuse can erase it, which would invalidate it.
            const auto next = std::next(it);
            if (it->deadline <= now) {
                refuse(it, it->bytes.empty() ? "no record" : "short record");
            } else {
                // Rounded up so poll does not wake just short of a deadline and spin: 2.3 ms left
                // waits 3 ms.
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(it->deadline - now).count();
                timeout = timeout < 0 ? static_cast<int>(left)
                                      : std::min(timeout, static_cast<int>(left));
            }
            it = next;
        }
        fds.clear();
        fds.push_back({stop_pipe_[0], POLLIN, 0});
        fds.push_back({listen_fd_, POLLIN, 0});
        for (const auto& w : waiting) fds.push_back({w.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            // A signal only restarts the pass; any other poll failure ends the thread.
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;

        // it walks the list in step with fds from index 2. Entries erased on the way were already
        // passed, so the pairing holds.
        auto it = waiting.begin();
        for (std::size_t i = 2; i < fds.size(); ++i) {
            const auto next = std::next(it);
            if (fds[i].revents != 0) {
                char buffer[kRecordBytes];
                // Asks only for what the record still lacks, so bytes never grows past
                // kRecordBytes.
                const ssize_t n = ::recv(it->fd, buffer, kRecordBytes - it->bytes.size(), 0);
                if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
                    it = next;
                    continue;
                }
                // 0 means the sender closed before the record was whole, and any other recv error
                // is refused alike.
                if (n <= 0) {
                    refuse(it, "short record");
                } else {
                    it->bytes.append(buffer, static_cast<std::size_t>(n));
                    if (it->bytes.size() == kRecordBytes) {
                        auto line = decode_forward_record(it->bytes);
                        if (!line) {
                            refuse(it, "not a command-line record");
                        } else {
                            // The byte 1 tells the sender its line was taken. MSG_NOSIGNAL keeps a
                            // sender that already closed from raising SIGPIPE here, and the line
                            // is handed on whatever send returns. Erasing closes the connection
                            // before on_line_ runs.
                            const char taken = 1;
                            [[maybe_unused]] const auto sent =
                                ::send(it->fd, &taken, 1, MSG_NOSIGNAL);
                            waiting.erase(it);
                            if (on_line_) on_line_(std::move(*line));
                        }
                    }
                }
            }
            it = next;
        }

        if (fds[1].revents == 0) continue;
        // At most 16 accepts per pass, so a flood of connections cannot hold off deadline checks
        // and reads.
        for (int batch = 0; batch < 16; ++batch) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                // continue still counts toward the batch of 16.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // Out of descriptors: dropping the oldest waiting sender frees one, and the
                // pending connection stays queued for a later pass.
                if ((errno == EMFILE || errno == ENFILE) && !waiting.empty())
                    refuse(waiting.begin(), "too many senders");
                break;
            }
            const auto peer = peer_of(fd);
            std::string refusal;
            // Refused when the peer's credentials cannot be read, when it runs as another uid, or
            // when it runs from another program folder.
            if (!peer || peer->uid != ::getuid()) {
                refusal = "peer of another user";
            } else if (peer->program_folder != program_folder_) {
                refusal = "peer runs from " + peer->program_folder;
            }
            if (!refusal.empty()) {
                ::close(fd);
                if (on_refusal_) on_refusal_(refusal);
                continue;
            }
            // The list is in accept order, so its front has waited longest. Removing it first
            // keeps the list at most max_waiting_ long.
            if (waiting.size() >= max_waiting_) refuse(waiting.begin(), "too many senders wait");
            waiting.emplace_back(fd, clock::now() + per_connection_);
        }
    }
}

}  // namespace platform::ipc
