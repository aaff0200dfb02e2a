#include "host/counted_host.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <thread>

#include "platform/ipc/named_objects.h"

namespace host {
namespace {

// The exit handler and the hand-over racing each other: the count drops by exactly one,
// and the one that comes second never touches the mapping the other let go.
TEST(CountedHost, ExitAndHandOverLeaveOnceWhicheverComesFirst) {
    for (int round = 0; round < 2000; ++round) {
        void* page =
            ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(page, MAP_FAILED);
        auto* counter = static_cast<std::int32_t*>(page);
        *counter = 2;  // another host is counted too
        CountedHost host;
        host.join(counter);
        ASSERT_TRUE(host.counted());

        std::atomic<int> ready{0};
        std::optional<std::int32_t> by_exit, by_hand_over;
        std::int32_t seen_at_release = -1;
        std::thread exit_handler([&] {
            ++ready;
            while (ready < 2) {
            }
            // The exit handler also takes this process out of the table in the mapping.
            by_exit = host.leave([&] { platform::ipc::interlocked_write(counter + 1, 0); });
        });
        std::thread watcher([&] {
            ++ready;
            while (ready < 2) {
            }
            by_hand_over = host.leave_and_release([&] {
                seen_at_release = platform::ipc::interlocked_read(counter);
                // Whoever reads the count after this point would fault.
                ::mprotect(page, 4096, PROT_NONE);
            });
        });
        exit_handler.join();
        watcher.join();
        EXPECT_EQ(seen_at_release, 2) << "round " << round;
        EXPECT_NE(by_exit.has_value(), by_hand_over.has_value()) << "round " << round;
        EXPECT_EQ(by_exit.value_or(by_hand_over.value_or(-1)), 2) << "round " << round;
        EXPECT_FALSE(host.counted());
        ::munmap(page, 4096);
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace host
