#pragma once
// One long-lived `rclone rcd` serving the engine's remote transfers over its JSON API
// on 127.0.0.1, with a random user and password given through its environment (never
// on a command line others can read). It is started on first use, started again when
// it dies, and ends with the engine, also when the engine is killed.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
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

    // One call such as "operations/copyfile"; its JSON answer. Throws rclone_error.
    nlohmann::json call(const std::string& method, const nlohmann::json& input);

    // The daemon's process id while it runs (0 otherwise).
    pid_t pid() const { return pid_; }

  private:
    void supervise();
    bool start_once();
    bool answers();
    nlohmann::json post(const std::string& method, const std::string& body, long& status);

    std::string program_;
    std::string user_, password_;
    std::atomic<int> port_{0};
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
