#pragma once
// Paths waiting for one kind of work. A path waits at most once; a path that
// changes again while a worker has it is taken up again when that worker is done.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace backupengine {

class work_queue {
  public:
    // `bytes` is what the work will copy, as far as the caller knows.
    void push(const std::string& path, std::int64_t bytes = 0);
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

    // Waiting plus in work.
    std::size_t pending() const;
    std::int64_t pending_bytes() const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<std::string> order_;
    std::unordered_map<std::string, std::int64_t> waiting_;
    std::unordered_map<std::string, std::int64_t> in_work_;
    std::int64_t pending_bytes_ = 0;
    std::unordered_set<std::string> again_;
    bool paused_ = false;
    bool closed_ = false;
};

}  // namespace backupengine
