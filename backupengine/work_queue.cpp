/*
 * Hands out paths to worker threads under one mutex, each path in one place at a time: waiting
 * (turn kept in order_), set aside until its due time, or in work. pop and try_pop first move due
 * set-aside paths to the waiting ones and then hand out the front unless paused. A path changed
 * while in work is marked in again_ and requeued by done, so every popped path needs a done call.
 * pending_bytes_ sums the bytes of waiting, set-aside and in-work paths.
 */
#include "backupengine/work_queue.h"

#include <algorithm>

namespace backupengine {

void work_queue::push(const std::string& path, std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (in_work_.count(path)) {
        // time_point{} is earlier than any now, so done requeues the path at once rather than
        // setting it aside.
        again_[path] = clock::time_point{};
        return;
    }
    // Set aside to settle: a change meanwhile is taken up at its time anyway.
    if (set_aside_.count(path)) return;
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

void work_queue::push_at(const std::string& path, std::int64_t bytes, clock::time_point due) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (in_work_.count(path)) {
        auto [it, added] = again_.try_emplace(path, due);
        // Of several requests, the earliest due time wins.
        if (!added) it->second = std::min(it->second, due);
        return;
    }
    if (waiting_.count(path)) return;
    auto [it, added] = set_aside_.try_emplace(path, set_aside{due, bytes});
    // The bytes are counted once; a later push_at only brings the due time forward.
    if (added)
        pending_bytes_ += bytes;
    else
        it->second.due = std::min(it->second.due, due);
    changed_.notify_all();
}

// Caller holds mutex_; the returned time bounds pop's wait.
work_queue::clock::time_point work_queue::release_due() {
    auto now = clock::now();
    auto earliest = clock::time_point::max();
    for (auto it = set_aside_.begin(); it != set_aside_.end();) {
        if (it->second.due > now) {
            earliest = std::min(earliest, it->second.due);
            ++it;
            continue;
        }
        waiting_.emplace(it->first, it->second.bytes);
        order_.push_back(it->first);
        it = set_aside_.erase(it);
    }
    return earliest;
}

// Needs a nonempty order_; the bytes move to in_work_ so done can subtract them.
std::optional<std::string> work_queue::take_front() {
    std::string path = std::move(order_.front());
    order_.pop_front();
    auto waiting = waiting_.find(path);
    std::int64_t bytes = waiting->second;
    waiting_.erase(waiting);
    in_work_.emplace(path, bytes);
    return path;
}

std::optional<std::string> work_queue::pop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (closed_) return std::nullopt;
        auto next_due = release_due();
        // Pausing holds paths back, but due ones are still released into the waiting order.
        if (!paused_ && !order_.empty()) return take_front();
        // With nothing set aside, only a notify can wake it; otherwise it wakes at the earliest
        // due time to release that path.
        if (next_due == clock::time_point::max())
            changed_.wait(lock);
        else
            changed_.wait_until(lock, next_due);
    }
}

std::optional<std::string> work_queue::try_pop() {
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
    release_due();
    if (paused_ || order_.empty()) return std::nullopt;
    return take_front();
}

void work_queue::done(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto working = in_work_.find(path);
    // An unknown path subtracts nothing, and is requeued with 0 bytes if marked.
    std::int64_t bytes = 0;
    if (working != in_work_.end()) {
        bytes = working->second;
        pending_bytes_ -= bytes;
        in_work_.erase(working);
    }
    auto again = again_.find(path);
    if (again != again_.end()) {
        auto due = again->second;
        again_.erase(again);
        if (!closed_) {
            // A future due time sets the path aside; a past one puts it at the back of the order.
            if (due > clock::now()) {
                if (set_aside_.try_emplace(path, set_aside{due, bytes}).second)
                    pending_bytes_ += bytes;
            } else if (waiting_.emplace(path, bytes).second) {
                order_.push_back(path);
                pending_bytes_ += bytes;
            }
        }
    }
    changed_.notify_all();
}

std::size_t work_queue::clear() {
    std::lock_guard lock(mutex_);
    // In-work paths stay, with their bytes, so their done calls still balance; clearing again_
    // keeps them from returning.
    std::size_t count = order_.size() + set_aside_.size();
    for (const auto& [path, bytes] : waiting_) pending_bytes_ -= bytes;
    for (const auto& [path, aside] : set_aside_) pending_bytes_ -= aside.bytes;
    order_.clear();
    waiting_.clear();
    set_aside_.clear();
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
    return order_.size() + set_aside_.size() + in_work_.size();
}

std::int64_t work_queue::pending_bytes() const {
    std::lock_guard lock(mutex_);
    return pending_bytes_;
}

}  // namespace backupengine
