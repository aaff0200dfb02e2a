/*
 * Keeps this process's place in a shared running-host count behind one mutex, so the exit
 * handler's leave() and the watcher's leave_and_release() decrement it at most once between them.
 * join() has to come first. Once leave_and_release() has cleared the pointer, a later leave()
 * finds it null and returns nothing, without touching the mapping.
 */
#include "host/counted_host.h"

#include "platform/ipc/named_objects.h"

namespace host {

void CountedHost::join(std::int32_t* counter) {
    std::lock_guard lock(lock_);
    counter_ = counter;
    platform::ipc::interlocked_increment(counter_);
    counted_ = true;
}

std::optional<std::int32_t> CountedHost::leave(const std::function<void()>& also) {
    std::lock_guard lock(lock_);
    if (counter_ == nullptr || !counted_) return std::nullopt;
    counted_ = false;
    const std::int32_t left = platform::ipc::interlocked_decrement(counter_);
    if (also) also();
    return left;
}

std::optional<std::int32_t> CountedHost::leave_and_release(const std::function<void()>& unmap) {
    std::lock_guard lock(lock_);
    std::optional<std::int32_t> left;
    if (counter_ != nullptr && counted_) left = platform::ipc::interlocked_decrement(counter_);
    // This is cleared even when nothing was decremented, so a later leave() does nothing.
    counted_ = false;
    counter_ = nullptr;
    if (unmap) unmap();
    return left;
}

bool CountedHost::counted() const {
    std::lock_guard lock(lock_);
    return counted_;
}

}  // namespace host
