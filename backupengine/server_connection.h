#pragma once
// The engine's way to its remote pool on a server: the rclone daemon, the pool's
// location and credentials, and its encryption. The pool is opened (checked) before
// it is used and again after a failure: reachable, the credentials accepted, the
// place the engine's pool (or empty, then made one), and, when encrypted, the pass
// phrase the pool was made with.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "backupengine/rclone_daemon.h"
#include "backupengine/remote_location.h"
#include "backupengine/server_pool.h"

namespace backupengine {

struct server_settings {
    std::string destination;
    std::string user, password;
    bool encrypted = false;
    std::string pass_phrase;
    bool operator==(const server_settings&) const = default;
};

class server_connection {
  public:
    // `work_folder` holds the engine's own small local files (private to the user).
    explicit server_connection(std::string work_folder);

    // The opened pool, or nothing with `problem` saying why in plain words. A pool
    // that failed is opened again at most every two seconds.
    std::shared_ptr<server_pool> pool(const server_settings& settings, std::string& problem);
    // After a failed transfer: the pool is opened again before the next use.
    void failed(const std::string& problem);
    // The last problem (empty while the pool works).
    std::string problem();

    // Every step checked now: reachable, credentials, the pool and its pass phrase,
    // and a probe file written and removed. Empty when all passed, else the step that
    // failed and why.
    std::string test(const server_settings& settings);

    // Kilobytes per second for transfers; -1 lifts the limit.
    void limit_rate(long kbs);

    // Whether the pool holds data encrypted with another pass phrase than `pass_phrase`
    // (checked only when the server can be reached; empty text when not refused).
    std::string pass_phrase_refusal(const server_settings& settings);

  private:
    struct opened {
        std::shared_ptr<server_pool> pool;
        std::string problem;
        std::string step;
    };
    opened open(const server_settings& settings);
    std::string obscured(const std::string& clear);
    std::string work_file(const std::string& name) const;

    std::string work_folder_;
    std::unique_ptr<rclone_daemon> daemon_;
    std::mutex mutex_;
    server_settings settings_;
    std::shared_ptr<server_pool> pool_;
    std::string problem_;
    std::chrono::steady_clock::time_point next_try_{};
    bool after_failure_ = false;
    long rate_ = -1;
    long rate_sent_ = -1;
};

}  // namespace backupengine
