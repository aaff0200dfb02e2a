#include "backupengine/change_settling.h"

#include <algorithm>
#include <cstdint>

namespace backupengine {

struct timespec file_stamp_clock_now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

std::chrono::nanoseconds file_stamp_clock_tick() {
    static const std::chrono::nanoseconds tick = [] {
        struct timespec resolution {};
        if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0)
            return std::chrono::nanoseconds(std::chrono::seconds(1));
        return std::chrono::seconds(resolution.tv_sec) +
               std::chrono::nanoseconds(resolution.tv_nsec);
    }();
    return tick;
}

std::chrono::nanoseconds timestamp_granularity(const struct stat& file,
                                               std::chrono::nanoseconds clock_tick) {
    if (file.st_mtim.tv_nsec == 0 && file.st_ctim.tv_nsec == 0) return std::chrono::seconds(1);
    return clock_tick;
}

namespace {
// The wait for one stamp of the file.
std::chrono::nanoseconds wait_for_stamp(const struct timespec& stamp,
                                        const struct timespec& copy_start,
                                        std::chrono::nanoseconds granularity,
                                        std::chrono::nanoseconds clock_tick) {
    using std::chrono::nanoseconds;
    // Seconds first, so that no mtime a user may set can overflow the nanoseconds.
    std::int64_t seconds = static_cast<std::int64_t>(copy_start.tv_sec) - stamp.tv_sec;
    if (seconds > 2 || seconds < -2) return nanoseconds::zero();
    nanoseconds since_change =
        std::chrono::seconds(seconds) + nanoseconds(copy_start.tv_nsec - stamp.tv_nsec);
    // A stamp further ahead of the clock than any the kernel makes (a fine-grained one
    // is less than a tick ahead) was set by hand: a write now would stamp another time.
    if (since_change >= granularity || since_change <= -(granularity + clock_tick))
        return nanoseconds::zero();
    return granularity - since_change + clock_tick;
}
}  // namespace

std::chrono::nanoseconds time_until_settled(const struct stat& file,
                                            const struct timespec& copy_start,
                                            std::chrono::nanoseconds clock_tick) {
    auto granularity = timestamp_granularity(file, clock_tick);
    // The ctime too: a write followed by setting the mtime back (cp -p, rsync -t)
    // leaves only the ctime telling how recent the content is.
    return std::max(wait_for_stamp(file.st_mtim, copy_start, granularity, clock_tick),
                    wait_for_stamp(file.st_ctim, copy_start, granularity, clock_tick));
}

std::chrono::steady_clock::time_point settled_at(const struct stat& file) {
    auto tick = file_stamp_clock_tick();
    return std::chrono::steady_clock::now() +
           std::max(time_until_settled(file, file_stamp_clock_now(), tick), tick);
}

}  // namespace backupengine
