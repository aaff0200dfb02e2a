#pragma once
// The replication log: one "replication-status" element per line, appended as
// events happen.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace backupengine {

struct replication_event {
    std::string last_status = "SUCCESS";
    std::string action;  // "Copy" or "Unlink"
    std::string source;
    std::string destination;
    std::string retain;
    std::int64_t size = 0;
    std::int64_t milliseconds = 0;
    int priority = 0;
};

inline constexpr int local_copy_priority = 5;
inline constexpr int remote_copy_priority = 3;
inline constexpr int restore_priority = 9;
inline constexpr int unlink_priority = 10;

// Local time as "Y-M-D h:m:s" with two-digit fields, the form the agent reads back.
std::string log_time_text(std::int64_t seconds_since_epoch);

class replication_log {
  public:
    // Numbering goes on after the newest entry already in the file. A file grown past
    // `limit_bytes` is moved aside to "<name>.1" (replacing an older one).
    explicit replication_log(std::filesystem::path file,
                             std::int64_t limit_bytes = std::int64_t{32} << 20);

    void append(const replication_event& event);

    // The newest entries, newest first, at most `count`.
    std::vector<std::string> newest(std::size_t count) const;

    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
    std::mutex mutex_;
    std::int64_t limit_bytes_;
    std::uint64_t next_id_ = 1;
};

}  // namespace backupengine
