/*
 * Reads the schedule from the catalogue, decides whether a run is due, when the next one starts,
 * and builds the status text. Times of day go through localtime_r and mktime, so a day follows the
 * local clock, including daylight-saving changes. Without a time of day, the next run is a plain
 * 86400 seconds after the last.
 */
#include "backupengine/daily_schedule.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "backupengine/configuration_store.h"
#include "backupengine/replication_log.h"

namespace backupengine {

namespace {

constexpr std::int64_t day = 24 * 60 * 60;

// The local time `minute` after midnight on the day `days` after the one holding `at`.
std::int64_t at_minute(std::int64_t at, int minute, int days) {
    std::time_t t = static_cast<std::time_t>(at);
    std::tm local{};
    ::localtime_r(&t, &local);
    // mktime normalizes the fields, so day 31 plus 1 rolls into the next month, and days -1 goes
    // back across a month start.
    local.tm_mday += days;
    local.tm_hour = minute / 60;
    local.tm_min = minute % 60;
    local.tm_sec = 0;
    local.tm_isdst = -1;  // as the clock reads on that day
    return static_cast<std::int64_t>(std::mktime(&local));
}

// The latest time of day `minute` at or before `now`.
std::int64_t latest_occurrence(std::int64_t now, int minute) {
    const std::int64_t today = at_minute(now, minute, 0);
    // With minute 150 at 01:00, today's 02:30 is still ahead, so the latest occurrence is
    // yesterday's 02:30.
    return today <= now ? today : at_minute(now, minute, -1);
}

}  // namespace

schedule_settings read_schedule(const configuration_store& catalogue) {
    schedule_settings schedule;
    // A missing object keeps the defaults: last_run 0, which makes a run due at once, and no time
    // of day.
    if (auto last = catalogue.object("schedule", ""))
        schedule.last_run = std::atoll(last->value_or("lastRun", "0").c_str());
    if (auto config = catalogue.object("config-set", ""))
        schedule.minute = schedule_minute(config->value_or("targetBackupTime", ""));
    return schedule;
}

std::optional<int> schedule_minute(const std::string& text) {
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit, so "2:30" ends at the colon and is refused. "-1"
    // parses and is caught by the range check below.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (value < 0 || value >= 24 * 60) return std::nullopt;
    return value;
}

bool scheduled_run_due(std::int64_t now, std::int64_t last_run, std::optional<int> minute) {
    if (last_run <= 0) return true;
    if (!minute) return now - last_run >= day;
    // Ran yesterday at 02:30 and it is now 02:29: the latest occurrence is that same run, so no
    // run is due.
    return last_run < latest_occurrence(now, *minute);
}

std::int64_t next_scheduled_run(std::int64_t now, std::int64_t last_run,
                                std::optional<int> minute) {
    if (scheduled_run_due(now, last_run, minute)) return now;
    if (!minute) return last_run + day;
    // Ran at 10:00 and it is now 11:00: the latest 02:30 is today's, so the next run is tomorrow's
    // 02:30.
    return at_minute(latest_occurrence(now, *minute), *minute, 1);
}

std::string schedule_status(bool enabled, std::int64_t now, const schedule_settings& schedule) {
    if (!enabled) return "disabled";
    const std::int64_t last_run = schedule.last_run;
    const std::optional<int> minute = schedule.minute;
    std::string text = "daily";
    if (minute) {
        char at[32];
        std::snprintf(at, sizeof at, " at %02d:%02d", *minute / 60, *minute % 60);
        text += at;
    }
    // A last_run of zero or below counts as never run.
    text += last_run > 0 ? ", last run " + log_time_text(last_run) : ", not run yet";
    return text + ", next run " + log_time_text(next_scheduled_run(now, last_run, minute));
}

}  // namespace backupengine
