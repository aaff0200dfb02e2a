#pragma once
// Paths waiting for one kind of work. A path waits at most once; a path that
// changes again while a worker has it is taken up again when that worker is done.
// A path may also be set aside until a given time (a file that must settle first).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace backupengine {

class work_queue {
  public:
    using clock = std::chrono::steady_clock;

    // `bytes` is what the work will copy, as far as the caller knows.
    void push(const std::string& path, std::int64_t bytes = 0);
    // Like push, but the path is not handed out before `due`; it counts as pending
    // meanwhile. A path already waiting keeps its turn.
    void push_at(const std::string& path, std::int64_t bytes, clock::time_point due);
    // Waits for a path while the queue is open; nothing once it is closed.
    std::optional<std::string> pop();
    // A waiting path without waiting for one; nothing when none is ready.
    std::optional<std::string> try_pop();
    void done(const std::string& path);

    // Drops every waiting path; returns how many.
    std::size_t clear();
    void set_paused(bool paused);
    bool paused() const;
    void close();

    // Waiting (also set aside) plus in work.
    std::size_t pending() const;
    std::int64_t pending_bytes() const;

  private:
    struct set_aside {
        clock::time_point due;
        std::int64_t bytes = 0;
    };
    // Moves the paths that are due to the waiting ones; returns the earliest due
    // time left (max when none).
    clock::time_point release_due();
    std::optional<std::string> take_front();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<std::string> order_;
    std::unordered_map<std::string, std::int64_t> waiting_;
    std::unordered_map<std::string, std::int64_t> in_work_;
    std::int64_t pending_bytes_ = 0;
    // Paths to take up again once their worker is done, from the time given
    // (time_point{} for at once).
    std::unordered_map<std::string, clock::time_point> again_;
    std::unordered_map<std::string, set_aside> set_aside_;
    bool paused_ = false;
    bool closed_ = false;
};

}  // namespace backupengine
