/*
 * Checks the settling wait of change_settling against fixed stamps and a fixed copy start, and
 * checks that the stamp clock and its tick are the coarse real-time clock's own.
 */
#include "backupengine/change_settling.h"

#include <gtest/gtest.h>

namespace backupengine {
namespace {

using namespace std::chrono_literals;

// With a 4 ms tick and a start at x.700 s, a stamp 1 ms earlier waits 4 - 1 + 4 = 7 ms, and one 2
// ms ahead waits 4 + 2 + 4 = 10 ms. On a whole-second file system a stamp at x.000 has a 1 s
// granularity, so it waits 1000 - 700 + 4 = 304 ms.
TEST(ChangeSettling, AChangeWithinOneTimestampTickOfTheCopyIsNotTrusted) {
    constexpr auto tick = 4ms;
    const struct timespec start = {1000000100, 700000000};
    struct Case {
        const char* what;
        struct timespec mtime, ctime;
        std::chrono::nanoseconds wait;
    } cases[] = {
        {"changed ten ms before", {1000000100, 690000000}, {1000000100, 690000000}, 0ns},
        {"changed exactly one tick before", {1000000100, 696000000}, {1000000100, 696000000}, 0ns},
        {"changed one ms before", {1000000100, 699000000}, {1000000100, 699000000}, 7ms},
        {"changed in the same tick", {1000000100, 700000000}, {1000000100, 700000000}, 8ms},
        {"fine-grained stamp ahead of the clock",
         {1000000100, 702000000},
         {1000000100, 702000000},
         10ms},
        {"set by hand two ticks ahead", {1000000100, 708000000}, {1000000100, 600000000}, 0ns},
        {"set back by hand a moment ago", {1000000000, 0}, {1000000100, 699000000}, 7ms},
        {"set by hand to the past", {1000000000, 0}, {1000000100, 1}, 0ns},
        {"set by hand to the future", {2000000000, 0}, {1000000100, 1}, 0ns},
        {"whole seconds by hand on a precise file system", {1000000100, 0}, {1000000100, 5}, 0ns},
        {"whole-second file system, same second", {1000000100, 0}, {1000000100, 0}, 300ms + tick},
        {"whole-second file system, second before", {1000000099, 0}, {1000000099, 0}, 0ns},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct stat file {};
        file.st_mtim = c.mtime;
        file.st_ctim = c.ctime;
        // The expected value is the larger wait of mtime and ctime, so one recent stamp is enough
        // to delay the copy.
        EXPECT_EQ(time_until_settled(file, start, tick), c.wait);
    }
    struct stat whole_second {};
    whole_second.st_mtim = {1000000100, 0};
    whole_second.st_ctim = {1000000100, 0};
    // Both stamps have zero nanoseconds, which is what selects the whole-second granularity.
    EXPECT_EQ(timestamp_granularity(whole_second, tick), 1s);
    // Once the wait has passed, the same file is trusted.
    struct timespec later = {1000000101, 4000000};
    // The copy start is 1.004 s after the stamps, which is at least the 1 s granularity, so no
    // wait is left.
    EXPECT_EQ(time_until_settled(whole_second, later, tick), 0ns);
}

// file_stamp_clock_tick caches its value on first use, so this compares it with the resolution
// read afresh here.
TEST(ChangeSettling, TheClockIsTheCoarseOneFilesAreStampedWith) {
    struct timespec resolution {};
    ASSERT_EQ(::clock_getres(CLOCK_REALTIME_COARSE, &resolution), 0);
    EXPECT_EQ(file_stamp_clock_tick(), std::chrono::seconds(resolution.tv_sec) +
                                           std::chrono::nanoseconds(resolution.tv_nsec));
    EXPECT_GT(file_stamp_clock_tick(), 0ns);
    struct timespec before {
    }, after{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &before);
    struct timespec now = file_stamp_clock_now();
    ::clock_gettime(CLOCK_REALTIME_COARSE, &after);
    auto in_ns = [](const struct timespec& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    // Two coarse readings taken around file_stamp_clock_now bound it, which shows it reads that
    // same clock.
    EXPECT_LE(in_ns(before), in_ns(now));
    EXPECT_LE(in_ns(now), in_ns(after));
}

}  // namespace
}  // namespace backupengine
