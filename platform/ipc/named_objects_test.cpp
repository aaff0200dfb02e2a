/*
 * Checks the named objects across real processes. Each test has its own private folder, and
 * children made with start_child open the same names and report back through their exit status.
 * The tests cover one creation with initialise run only by the creator, and counts surviving
 * concurrent atomic changes. They also cover one set waking every waiting process with manual
 * reset, a robust mutex passing on after its owner dies, and process_start_time refusing zombies
 * and reaped pids.
 */
#include "platform/ipc/named_objects.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/ipc/testing/private_folder_test.h"

namespace platform::ipc {
namespace {

using namespace std::chrono_literals;

using NamedObjectsTest = testing::PrivateFolderTest;

TEST_F(NamedObjectsTest, SharedMemoryIsMadeOnceAndSeenByOtherProcesses) {
    int initialised = 0;
    // initialise writes word 1, and the rest of the 64 bytes stays zero-filled.
    auto first = SharedMemory::open_or_create(folder_, "block", 64, [&](void* data) {
        ++initialised;
        static_cast<std::int32_t*>(data)[1] = 7;
    });
    EXPECT_TRUE(first.created());
    auto* words = static_cast<std::int32_t*>(first.data());
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[15], 0);
    EXPECT_EQ(words[1], 7);
    const pid_t pid = start_child([this] {
        // Were the child to create rather than open, its initialise would end it with status 3 and
        // fail the test.
        auto other = SharedMemory::open_or_create(folder_, "block", 64, [](void*) { ::_exit(3); });
        auto* w = static_cast<std::int32_t*>(other.data());
        if (other.created() || w[1] != 7) return 1;
        w[2] = 42;
        return 0;
    });
    EXPECT_EQ(wait_child(pid), 0);
    EXPECT_EQ(words[2], 42);
    EXPECT_EQ(initialised, 1);
    // A file too small for what is asked is refused rather than mapped past its end.
    EXPECT_THROW(SharedMemory::open_or_create(folder_, "block", 4096), std::system_error);
}

TEST_F(NamedObjectsTest, CountChangesAtomicallyAcrossProcesses) {
    auto memory = SharedMemory::open_or_create(folder_, "count", sizeof(std::int32_t));
    auto* count = static_cast<std::int32_t*>(memory.data());
    std::vector<pid_t> children;
    // Six children each add a net 15000, giving 90000, so any lost update would show as a smaller
    // total.
    for (int i = 0; i < 6; ++i)
        children.push_back(start_child([this] {
            auto m = SharedMemory::open_or_create(folder_, "count", sizeof(std::int32_t));
            auto* c = static_cast<std::int32_t*>(m.data());
            for (int n = 0; n < 20000; ++n) interlocked_increment(c);
            for (int n = 0; n < 5000; ++n) interlocked_decrement(c);
            return 0;
        }));
    for (pid_t pid : children) EXPECT_EQ(wait_child(pid), 0);
    EXPECT_EQ(interlocked_read(count), 6 * 15000);
    // Decrement returns the new value, 89999.
    EXPECT_EQ(interlocked_decrement(count), 6 * 15000 - 1);
}

TEST_F(NamedObjectsTest, OneSetWakesEveryWaitingProcessUntilReset) {
    auto event = Event::open_or_create(folder_, "stop");
    EXPECT_FALSE(event.is_set());
    EXPECT_FALSE(event.wait_for(50ms));
    std::vector<pid_t> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.push_back(start_child([this] {
            auto e = Event::open_or_create(folder_, "stop");
            return e.wait_for(20s) ? 0 : 1;
        }));
    // Gives the children time to sleep in wait_for before set, and a child that starts later still
    // finds the event set.
    std::this_thread::sleep_for(100ms);
    event.set();
    for (pid_t pid : waiters) EXPECT_EQ(wait_child(pid), 0);
    // Manual reset: still set for a late waiter, until reset.
    EXPECT_TRUE(event.wait_for(0ms));
    event.reset();
    EXPECT_FALSE(event.wait_for(50ms));
    // wait() has no timeout, so only the second set below lets this child exit.
    const pid_t late = start_child([this] {
        auto e = Event::open_or_create(folder_, "stop");
        e.wait();
        return 0;
    });
    std::this_thread::sleep_for(50ms);
    event.set();
    EXPECT_EQ(wait_child(late), 0);
}

TEST_F(NamedObjectsTest, MutexOfADeadOwnerPassesOnWithNotice) {
    auto mutex = RobustMutex::open_or_create(folder_, "cmd");
    const pid_t owner = start_child([this] {
        auto m = RobustMutex::open_or_create(folder_, "cmd");
        m.lock();
        ::_exit(0);  // dies holding it, its mapping still in place
        return 0;
    });
    EXPECT_EQ(wait_child(owner), 0);
    // The first lock after the owner's death returns true and repairs the mutex. After unlock, the
    // next lock is an ordinary one and returns false.
    EXPECT_TRUE(mutex.lock());
    mutex.unlock();
    EXPECT_FALSE(mutex.lock());
    // Held here: another process waits until it is released.
    auto memory = SharedMemory::open_or_create(folder_, "flag", sizeof(std::int32_t));
    auto* flag = static_cast<std::int32_t*>(memory.data());
    const pid_t waiter = start_child([this] {
        auto m = RobustMutex::open_or_create(folder_, "cmd");
        auto f = SharedMemory::open_or_create(folder_, "flag", sizeof(std::int32_t));
        RobustLock lock(m);
        return interlocked_read(static_cast<std::int32_t*>(f.data())) == 1 ? 0 : 1;
    });
    // The waiter blocks in RobustLock while this process holds the mutex. The flag is written
    // before unlock, so the waiter returns 0 only if it really waited.
    std::this_thread::sleep_for(100ms);
    interlocked_write(flag, 1);
    mutex.unlock();
    EXPECT_EQ(wait_child(waiter), 0);
}

TEST(ProcessStartTime, LiveProcessesOnly) {
    EXPECT_TRUE(process_start_time(::getpid()).has_value());
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    // A zombie until reaped, then gone.
    std::this_thread::sleep_for(100ms);
    // The child has exited but is not yet reaped, so its state is Z.
    EXPECT_FALSE(process_start_time(pid).has_value());
    ::waitpid(pid, nullptr, 0);
    EXPECT_FALSE(process_start_time(pid).has_value());
    // pid 0 is refused before /proc is read.
    EXPECT_FALSE(process_start_time(0).has_value());
}

}  // namespace
}  // namespace platform::ipc
