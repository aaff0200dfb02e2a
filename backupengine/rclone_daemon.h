#pragma once
// One long-lived `rclone rcd` serving the engine's remote transfers over its JSON API
// on 127.0.0.1, with a random user and password given through its environment (never
// on a command line others can read). It is started on first use, started again when
// it dies, and ends with the engine, also when the engine is killed.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>

namespace backupengine {

// A failed call: the daemon's own error text, or why it could not be asked.
class rclone_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class rclone_daemon {
  public:
    explicit rclone_daemon(std::string program = "rclone");
    ~rclone_daemon();
    rclone_daemon(const rclone_daemon&) = delete;
    rclone_daemon& operator=(const rclone_daemon&) = delete;

    // One call such as "operations/copyfile"; its JSON answer. Throws rclone_error,
    // also when no answer came within `limit` (rclone can hang on a connection to a
    // server that went away and came back).
    nlohmann::json call(const std::string& method, const nlohmann::json& input,
                        std::chrono::seconds limit = std::chrono::seconds(60));

    // How long a transfer of `bytes` may take at the slowest rate the engine allows
    // (the limit set by core/bwlimit, else 256 KiB/s), with room to spare.
    std::chrono::seconds transfer_limit(std::int64_t bytes) const;

    // Ends the running daemon; the next call starts a fresh one. Calls under way fail.
    void restart();

    // The daemon's process id while it runs (0 otherwise).
    pid_t pid() const { return pid_; }

  private:
    void supervise();
    bool start_once();
    bool answers();
    nlohmann::json post(const std::string& method, const std::string& body, long& status,
                        std::chrono::seconds limit);

    std::string program_;
    std::string user_, password_;
    std::atomic<int> port_{0};
    std::atomic<long> rate_kbs_{-1};
    std::atomic<pid_t> pid_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool wanted_ = false;
    bool stopping_ = false;
    std::string start_problem_;
    std::thread supervisor_;
};

}  // namespace backupengine
