#pragma once
// When the scheduled backup runs: once a day, at the time of day the configuration's
// targetBackupTime gives (minutes after local midnight, 0..1439), or, without one, 24
// hours after the last run. The first run after it is switched on starts at once.
#include <cstdint>
#include <optional>
#include <string>

namespace backupengine {

class configuration_store;

// What the catalogue holds of the schedule: the last run ("schedule" lastRun) and the
// time of day (config-set targetBackupTime).
struct schedule_settings {
    std::int64_t last_run = 0;
    std::optional<int> minute;
};
schedule_settings read_schedule(const configuration_store& catalogue);

// The time of day in targetBackupTime; nothing when it is missing or out of range.
std::optional<int> schedule_minute(const std::string& target_backup_time);

// Whether a run is due at `now` after the run at `last_run` (0: never ran).
bool scheduled_run_due(std::int64_t now, std::int64_t last_run, std::optional<int> minute);

// When the next run starts (`now` when one is due).
std::int64_t next_scheduled_run(std::int64_t now, std::int64_t last_run, std::optional<int> minute);

// The status text of the scheduled backup: "disabled", or "daily at 02:30, last run
// 2026-12-13 02:30:00, next run 2026-12-14 02:30:00" ("daily, ..." without a time).
std::string schedule_status(bool enabled, std::int64_t now, const schedule_settings& schedule);

}  // namespace backupengine
