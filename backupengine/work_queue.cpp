#include "backupengine/work_queue.h"

namespace backupengine {

void work_queue::push(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (in_work_.count(path)) {
        again_.insert(path);
        return;
    }
    if (waiting_.insert(path).second) {
        order_.push_back(path);
        changed_.notify_all();
    }
}

std::optional<std::string> work_queue::pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || (!paused_ && !order_.empty()); });
    if (closed_) return std::nullopt;
    std::string path = std::move(order_.front());
    order_.pop_front();
    waiting_.erase(path);
    in_work_.insert(path);
    return path;
}

void work_queue::done(const std::string& path) {
    std::lock_guard lock(mutex_);
    in_work_.erase(path);
    if (again_.erase(path) && !closed_ && waiting_.insert(path).second) order_.push_back(path);
    changed_.notify_all();
}

std::size_t work_queue::clear() {
    std::lock_guard lock(mutex_);
    std::size_t count = order_.size();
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

bool work_queue::wait_until_idle(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline,
                               [&] { return closed_ || (order_.empty() && in_work_.empty()); });
}

}  // namespace backupengine
