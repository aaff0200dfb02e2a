#pragma once
// The named objects of the update hand-over, shared by the hosts of one user and the
// updater: the running-host count (with a table of the counted hosts), the stop-client
// and stop-server events, and the mutex that serialises appends to "update.cmd".
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/ipc/named_objects.h"

namespace host {

inline constexpr char kRunningExe[] = "quorvexRunningExe";
inline constexpr char kStopClient[] = "quorvexrStopClient";
inline constexpr char kStopServer[] = "quorvexrStopServer";
inline constexpr char kCmdFile[] = "quorvexrCmdFile";
inline constexpr char kUpdateFile[] = "update.cmd";
inline constexpr char kUpdaterLock[] = "quorvexUpdater.lock";

// The shared memory: the 32-bit count first, then the counted hosts, so that hosts
// killed without a chance to leave the count can be told from live ones.
struct RunningHosts {
    static constexpr int capacity = 256;
    std::int32_t count;
    std::int32_t reserved;
    struct Host {
        std::int32_t pid;
        std::int32_t reserved;
        std::uint64_t start_time;
    } hosts[capacity];
};

struct HandOverObjects {
    // Opens or creates all four in `folder` (the user's runtime folder).
    explicit HandOverObjects(const std::filesystem::path& folder);
    ~HandOverObjects();
    HandOverObjects(const HandOverObjects&) = delete;
    HandOverObjects& operator=(const HandOverObjects&) = delete;

    RunningHosts* running() const { return static_cast<RunningHosts*>(memory.data()); }

    // The following hold the command-file mutex while they run.
    // Counted hosts still alive.
    int live_hosts();
    // With no counted host alive: count 0, empty table, both events reset.
    void reinitialise_if_none_alive();
    void add_host(int pid);
    void remove_host(int pid);

    // The updater holds this for its whole run (waiting for an earlier one to end); the
    // system lets it go when the updater ends, however it ends. False when it cannot
    // be had.
    bool claim_updater();
    // With no updater running, a stop request still set is left over from one that was
    // killed before it could take it back: both events are reset.
    void reset_stale_stop_request();

    platform::ipc::SharedMemory memory;
    platform::ipc::Event stop_server, stop_client;
    platform::ipc::RobustMutex cmd_file;

private:
    int live_hosts_locked();

    std::filesystem::path updater_lock_path_;
    int updater_lock_fd_ = -1;
};

// "start <program>\r\n", or empty when the path holds a CR or LF (it would add lines).
std::string restart_line(const std::string& program_path);

// Appends `line` to `folder/update.cmd` in one write, the file locked for the while;
// false (errno set) when it cannot be opened or written.
bool append_line(const std::filesystem::path& folder, const std::string& line);

}  // namespace host
