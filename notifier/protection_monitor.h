#pragma once
// What the status notifier shows and says, worked out from successive readings of the
// engine. No toolkit here: the tray icon and the notifications only display the result.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace notifier {

enum class protection_state { protected_files, pending, paused, failing };
// "protected", "pending", "paused", "failing": also the icon's name after "quorvex-".
const char* state_name(protection_state state);

// One item the engine could not protect, as its failed-items command lists it.
struct failed_item {
    std::string queue;  // "Local", "Remote" or "Scanner"
    std::string reason;
    std::string path;
    auto operator<=>(const failed_item&) const = default;
};

// One entry of the engine's replication log written by a restore.
struct restore_entry {
    std::uint64_t id = 0;
    bool succeeded = false;
    std::string destination;
};

// One reading of the engine: its status, what failed, and the recent restores.
struct engine_reading {
    bool reachable = false;
    std::string failure;  // why it could not be read, when not reachable
    std::string local_status;
    std::string remote_status;  // "Unreachable" while the remote pool is not ready
    std::int64_t local_pending = 0;
    std::int64_t remote_pending = 0;
    std::string local_pool_state;  // "ready", else why the local pool cannot be used
    std::vector<failed_item> failed;
    bool restore_running = false;
    std::vector<restore_entry> restores;  // the log's restore entries, any order
};

struct notification {
    std::string summary;
    std::string body;
    bool urgent = false;
    bool operator==(const notification&) const = default;
};

class protection_monitor {
  public:
    using clock = std::chrono::steady_clock;

    // An engine or a server that stays out of reach longer than `outage_grace` is told
    // once; shorter outages only show in the state.
    explicit protection_monitor(std::chrono::seconds outage_grace = std::chrono::minutes(5));

    // Takes a reading made at `now` (readings come in time order) and returns what the
    // user is to be told about it, at most one notification per kind.
    std::vector<notification> update(const engine_reading& reading, clock::time_point now);

    protection_state state() const { return state_; }
    // One line for the tray's tooltip and menu.
    const std::string& summary() const { return summary_; }

  private:
    using failure_key = std::tuple<std::string, std::string, std::string>;

    void tell_failed_items(const engine_reading& reading, std::vector<notification>& out);
    void tell_outages(const engine_reading& reading, clock::time_point now,
                      std::vector<notification>& out);
    void tell_restores(const engine_reading& reading, std::vector<notification>& out);
    void work_out_state(const engine_reading& reading, clock::time_point now);

    std::chrono::seconds grace_;
    protection_state state_ = protection_state::pending;
    std::string summary_ = "Waiting for the backup engine";

    std::set<failure_key> told_failures_;
    std::optional<clock::time_point> engine_down_since_;
    bool told_engine_down_ = false;
    std::optional<clock::time_point> remote_down_since_;
    bool told_remote_down_ = false;
    // Restore entries are counted from the first reading on; what the log held before
    // the notifier started is not news.
    std::optional<std::uint64_t> newest_restore_seen_;
    int restored_ = 0;
    int not_restored_ = 0;
    std::string restored_to_;
};

}  // namespace notifier
