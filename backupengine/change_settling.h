#pragma once
// Whether a further change of a file would show in its stamps. The kernel stamps
// files from a coarse clock, so writes within one tick can leave size, mtime and
// ctime as they were: a copy made while the last change is that recent could mix two
// contents unseen. A copy is trusted only when the file's mtime and ctime lie at
// least one timestamp tick away from the copy's start.
#include <sys/stat.h>

#include <chrono>
#include <ctime>

namespace backupengine {

// The clock the kernel stamps files with (CLOCK_REALTIME_COARSE), and its tick.
struct timespec file_stamp_clock_now();
std::chrono::nanoseconds file_stamp_clock_tick();

// The timestamp tick of the file system that holds `file`: one second where it keeps
// whole seconds only (no nanoseconds in mtime and ctime), else the clock's tick.
std::chrono::nanoseconds timestamp_granularity(const struct stat& file,
                                               std::chrono::nanoseconds clock_tick);

// How long after `copy_start` a copy of `file` (its stamps as seen before the copy)
// can first be trusted; zero when a copy started then can be. The wait ends one
// clock tick after the granularity has passed, as the coarse clock may lag.
std::chrono::nanoseconds time_until_settled(const struct stat& file,
                                            const struct timespec& copy_start,
                                            std::chrono::nanoseconds clock_tick);

// When a copy of `file` started from then on can be trusted: as above from now, and
// never sooner than one tick from now.
std::chrono::steady_clock::time_point settled_at(const struct stat& file);

}  // namespace backupengine
