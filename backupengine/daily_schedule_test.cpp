/*
 * Checks the due decision, the next start time, the parsing of targetBackupTime and the status
 * text against a fixed UTC midnight. Each case is given as offsets from that midnight.
 */
#include "backupengine/daily_schedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace backupengine {
namespace {

// Local times in UTC, so that the figures below are plain.
class DailySchedule : public ::testing::Test {
  protected:
    // Saves TZ and whether it was set at all, so TearDown can put it back or unset it. tzset makes
    // localtime_r and mktime see the change.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        had_ = tz != nullptr;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (had_)
            ::setenv("TZ", saved_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::string saved_;
    bool had_ = false;
};

constexpr std::int64_t midnight = 1797120000;  // 2026-12-13 00:00:00 UTC
constexpr std::int64_t minute = 60, hour = 60 * minute, day = 24 * hour;

TEST_F(DailySchedule, ARunIsDueOnceADayAtItsTimeOfDay) {
    const struct {
        std::int64_t now, last_run;
        std::optional<int> at;
        bool due;
        std::int64_t next;
    } cases[] = {
        // Never ran: at once, whatever the time of day.
        {midnight + hour, 0, 150, true, midnight + hour},
        // 02:30 each day: ran yesterday at 02:30, now 02:29 / 02:30 / 23:00.
        {midnight + 2 * hour + 29 * minute, midnight - day + 150 * minute, 150, false,
         midnight + 150 * minute},
        {midnight + 150 * minute, midnight - day + 150 * minute, 150, true,
         midnight + 150 * minute},
        {midnight + 23 * hour, midnight - day + 150 * minute, 150, true, midnight + 23 * hour},
        // Ran today after 02:30 (switched on at 10:00): next at 02:30 tomorrow.
        {midnight + 11 * hour, midnight + 10 * hour, 150, false, midnight + day + 150 * minute},
        // Midnight itself.
        {midnight + 5 * minute, midnight - day + 3 * hour, 0, true, midnight + 5 * minute},
        // No time of day: 24 hours after the last run.
        {midnight + 10 * hour, midnight, std::nullopt, false, midnight + day},
        {midnight + day, midnight, std::nullopt, true, midnight + day},
    };
    // The trace shows now and the last run as seconds after midnight, so a failing row can be
    // found.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.now - midnight) + " after a run at " +
                     std::to_string(c.last_run - midnight));
        EXPECT_EQ(scheduled_run_due(c.now, c.last_run, c.at), c.due);
        EXPECT_EQ(next_scheduled_run(c.now, c.last_run, c.at), c.next);
    }
}

TEST_F(DailySchedule, TheTimeOfDayAndTheStatusText) {
    EXPECT_EQ(schedule_minute("150"), 150);
    EXPECT_EQ(schedule_minute("0"), 0);
    // "" fails the empty check, "-1" and "1440" are out of range, "2:30" has text left after the
    // digits, and "abc" does not parse at all.
    for (const char* bad : {"", "-1", "1440", "2:30", "abc"})
        EXPECT_EQ(schedule_minute(bad), std::nullopt) << bad;

    EXPECT_EQ(schedule_status(false, midnight, {midnight - day, 150}), "disabled");
    EXPECT_EQ(schedule_status(true, midnight + hour, {midnight - day + 150 * minute, 150}),
              "daily at 02:30, last run 2026-12-12 02:30:00, next run 2026-12-13 02:30:00");
    // With no time of day and no run yet, a run is due, so the next run shown is now itself,
    // 01:00.
    EXPECT_EQ(schedule_status(true, midnight + hour, {0, std::nullopt}),
              "daily, not run yet, next run 2026-12-13 01:00:00");
}

}  // namespace
}  // namespace backupengine
