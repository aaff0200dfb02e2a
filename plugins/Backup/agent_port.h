#pragma once
// What the Backup pages ask of the backup agent, in plain C++ types (UTF-8 texts).
// The worker thread owns the one implementation over Communicator.Agent; the tests
// drive the page logic through a recording stand-in.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace backup {

// The outcome of one agent call: ok, or the agent's error description.
struct Outcome {
    bool ok = true;
    std::string error;  // empty when the agent gave no description
    bool not_available = false;  // the agent answers E_NOTIMPL for this member

    static Outcome success() { return {}; }
    static Outcome failure(std::string description) { return {false, std::move(description), false}; }
};

template <class T>
struct Result {
    Outcome outcome;
    T value{};
    bool ok() const { return outcome.ok; }
};

struct StatusRecord {
    std::string local_status, remote_status, vault_status, backup_status, backup_last,
        backup_schedule, local_pool, server_pool, server_pool_active, server_pool_versions;
    std::int64_t bytes_in_use = 0, bytes_pending = 0;
    std::int32_t backup_percent = 0, local_protected = 0, local_pending = 0,
                 remote_protected = 0, remote_pending = 0, vault_protected = 0, vault_pending = 0;
};

struct ThreadRecord {
    std::string name, status, source, size, action;
    std::int32_t priority = 0, protected_files = 0, pending_files = 0, percent = 0;
};

struct ReplicationRecord {
    std::string when, last_status, action, source, destination, retain;
    std::int64_t size = 0, time = 0;
    std::uint64_t id = 0;
    std::int32_t priority = 0;
};

struct SpaceFigures {
    std::int64_t local_used = -1, local_allocated = -1, remote_used = -1, remote_allocated = -1;
};

enum class Pool { local, remote };
enum class ProtectionList { backup, exclusion, scheduled };

class AgentPort {
public:
    virtual ~AgentPort() = default;

    // Status
    virtual Result<StatusRecord> status() = 0;
    virtual Result<std::vector<ThreadRecord>> threads() = 0;
    virtual Result<ReplicationRecord> last_replication() = 0;
    virtual Result<SpaceFigures> space() = 0;
    virtual Result<std::string> last_events(const std::string& log_path) = 0;

    // Control
    virtual Outcome initial_backup() = 0;
    virtual Outcome pause_backup() = 0;
    virtual Outcome pause_remote() = 0;
    virtual Outcome resume_remote() = 0;
    virtual Outcome abort_queue(const std::string& queue) = 0;

    // Protection lists ("|"-separated as the agent keeps them)
    virtual Result<std::string> list(ProtectionList which) = 0;
    virtual Outcome add(ProtectionList which, const std::string& path) = 0;
    virtual Outcome remove(ProtectionList which, const std::string& path) = 0;
    virtual Result<int> directory_status(Pool pool, const std::string& path) = 0;

    // Files
    virtual Result<std::string> listing(Pool pool, const std::string& directory) = 0;
    virtual Outcome restore(Pool pool, const std::string& file, const std::string& destination,
                            std::optional<int> version) = 0;
    virtual Outcome restore_deleted(const std::string& directory, const std::string& destination) = 0;
    virtual Outcome purge_file(const std::string& path, bool folder) = 0;
    virtual Outcome purge_version(const std::string& file, int version) = 0;

    // Settings
    struct Settings {
        std::string server_address, backup_name, user_name, local_location;
    };
    virtual Result<Settings> settings() = 0;
    virtual Outcome set_remote_location(const std::string& server, const std::string& name) = 0;
    virtual Outcome set_credentials(const std::string& user, const std::string& password) = 0;
    virtual Outcome set_pass_phrase(const std::string& phrase) = 0;
    virtual Outcome set_scheduled_backup(bool on) = 0;
    virtual Outcome set_remote_backup(bool on) = 0;
    virtual Outcome test_server() = 0;
};

}  // namespace backup
