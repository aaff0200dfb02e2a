#pragma once
// This process's place in the running-host count. The exit handler and the hand-over
// watcher both leave it, on different threads: whichever comes first does, once, and
// nobody touches the count after the watcher has let its mapping go.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace host {

class CountedHost {
  public:
    // Adds this process to `counter` (shared memory that stays mapped until release()).
    void join(std::int32_t* counter);
    // Leaves the count if this process is still in it, and then runs `also` (which may
    // still touch the shared memory); the count that is left, else nothing.
    std::optional<std::int32_t> leave(const std::function<void()>& also = {});
    // leave(), then `unmap` while nobody can reach the count; afterwards it is never
    // touched again.
    std::optional<std::int32_t> leave_and_release(const std::function<void()>& unmap);
    bool counted() const;

  private:
    mutable std::mutex lock_;
    std::int32_t* counter_ = nullptr;
    bool counted_ = false;
};

}  // namespace host
