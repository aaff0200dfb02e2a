#pragma once
// Takes the command lines of second launches off an instance socket on a thread of its
// own, each connection with its own deadline, so that callers that connect and send
// nothing hold up neither the program nor the next launch.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace platform::ipc {

// The line of one whole wire record (header and 520 bytes, see single_instance.h), or
// nothing when the bytes are no such record.
std::optional<std::u16string> decode_forward_record(std::string_view record);

class ForwardReceiver {
  public:
    using LineHandler = std::function<void(std::u16string line)>;
    using RefusalHandler = std::function<void(const std::string& why)>;

    // Serves `listen_fd` (the instance's non-blocking listening socket, still owned by
    // the caller) until destroyed. The handlers run on the receiver's thread; a line is
    // handed on once its sender has been told it was taken. Each sender of this user
    // and `program_folder` gets `per_connection` to deliver; at most `max_waiting`
    // senders wait at once (the one that waited longest makes room).
    ForwardReceiver(int listen_fd, std::string program_folder, LineHandler on_line,
                    RefusalHandler on_refusal,
                    std::chrono::milliseconds per_connection = std::chrono::milliseconds(1000),
                    std::size_t max_waiting = 64);
    ~ForwardReceiver();
    ForwardReceiver(const ForwardReceiver&) = delete;
    ForwardReceiver& operator=(const ForwardReceiver&) = delete;

  private:
    void run();

    int listen_fd_;
    std::string program_folder_;
    LineHandler on_line_;
    RefusalHandler on_refusal_;
    std::chrono::milliseconds per_connection_;
    std::size_t max_waiting_;
    int stop_pipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace platform::ipc
