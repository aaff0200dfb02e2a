#include "backupengine/work_queue.h"

namespace backupengine {

void work_queue::push(const std::string& path, std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (in_work_.count(path)) {
        again_.insert(path);
        return;
    }
    auto [it, inserted] = waiting_.emplace(path, bytes);
    if (inserted) {
        order_.push_back(path);
        pending_bytes_ += bytes;
        changed_.notify_all();
    } else if (bytes > it->second) {
        pending_bytes_ += bytes - it->second;
        it->second = bytes;
    }
}

std::optional<std::string> work_queue::pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || (!paused_ && !order_.empty()); });
    if (closed_) return std::nullopt;
    std::string path = std::move(order_.front());
    order_.pop_front();
    auto waiting = waiting_.find(path);
    std::int64_t bytes = waiting->second;
    waiting_.erase(waiting);
    in_work_.emplace(path, bytes);
    return path;
}

std::optional<std::string> work_queue::try_pop() {
    std::lock_guard lock(mutex_);
    if (closed_ || paused_ || order_.empty()) return std::nullopt;
    std::string path = std::move(order_.front());
    order_.pop_front();
    auto waiting = waiting_.find(path);
    std::int64_t bytes = waiting->second;
    waiting_.erase(waiting);
    in_work_.emplace(path, bytes);
    return path;
}

void work_queue::done(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto working = in_work_.find(path);
    std::int64_t bytes = 0;
    if (working != in_work_.end()) {
        bytes = working->second;
        pending_bytes_ -= bytes;
        in_work_.erase(working);
    }
    if (again_.erase(path) && !closed_ && waiting_.emplace(path, bytes).second) {
        order_.push_back(path);
        pending_bytes_ += bytes;
    }
    changed_.notify_all();
}

std::size_t work_queue::clear() {
    std::lock_guard lock(mutex_);
    std::size_t count = order_.size();
    for (const auto& [path, bytes] : waiting_) pending_bytes_ -= bytes;
    order_.clear();
    waiting_.clear();
    again_.clear();
    changed_.notify_all();
    return count;
}

void work_queue::set_paused(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
    changed_.notify_all();
}

bool work_queue::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void work_queue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

std::size_t work_queue::pending() const {
    std::lock_guard lock(mutex_);
    return order_.size() + in_work_.size();
}

std::int64_t work_queue::pending_bytes() const {
    std::lock_guard lock(mutex_);
    return pending_bytes_;
}

}  // namespace backupengine
