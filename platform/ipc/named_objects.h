#pragma once
// Named shared memory, manual-reset events and a robust mutex shared between the
// processes of one user, kept as files in a private folder (the user's runtime folder).
// Unlike the kernel objects they stand for, they outlive their users: callers detect
// and reset stale state themselves.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform::ipc {

class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;

    // Opens `folder/name`, or creates it with `size` bytes, zero-filled and then given to
    // `initialise`, before any other process can see it. Throws std::system_error.
    static SharedMemory open_or_create(const std::filesystem::path& folder, const std::string& name,
                                       std::size_t size,
                                       const std::function<void(void*)>& initialise = {});
    void* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool created() const { return created_; }
    void unmap();

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    bool created_ = false;
};

// A 32-bit count in shared memory changed only by atomic read-modify-write.
std::int32_t interlocked_increment(std::int32_t* value);
std::int32_t interlocked_decrement(std::int32_t* value);
std::int32_t interlocked_read(const std::int32_t* value);
void interlocked_write(std::int32_t* value, std::int32_t to);

// A manual-reset event: set wakes every waiter of every process and stays set until reset.
class Event {
public:
    Event() = default;
    static Event open_or_create(const std::filesystem::path& folder, const std::string& name);
    void set();
    void reset();
    bool is_set() const;
    void wait();
    // False when the time ran out before the event was set.
    bool wait_for(std::chrono::milliseconds timeout);

private:
    struct State;
    State* state() const;
    SharedMemory memory_;
};

// A mutex between processes that survives its owner's death: the next owner is told.
class RobustMutex {
public:
    RobustMutex() = default;
    static RobustMutex open_or_create(const std::filesystem::path& folder, const std::string& name);
    // True when the previous owner died holding it (the mutex is then made sound again).
    bool lock();
    void unlock();

private:
    SharedMemory memory_;
};

// Holds a RobustMutex for a scope.
class RobustLock {
public:
    explicit RobustLock(RobustMutex& mutex) : mutex_(mutex), abandoned_(mutex.lock()) {}
    ~RobustLock() { mutex_.unlock(); }
    RobustLock(const RobustLock&) = delete;
    RobustLock& operator=(const RobustLock&) = delete;
    bool abandoned() const { return abandoned_; }

private:
    RobustMutex& mutex_;
    bool abandoned_;
};

// Start time of a live, non-zombie process (clock ticks since boot), for telling a
// process from a later one with the same pid; nothing when it is gone or a zombie.
std::optional<std::uint64_t> process_start_time(int pid);

}  // namespace platform::ipc
