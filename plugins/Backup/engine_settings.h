#pragma once
// The settings the agent's automation members do not reach: read from the engine's
// configuration and changed with engine commands. The engine's answer to every change
// comes back, a refusal with its own text.
#include <string>

#include "plugins/Backup/agent_port.h"

namespace backup {

// What the engine's configuration holds.
struct HeldSettings {
    std::string remote_destination;  // replicate.dst of "Group1Remote"
    bool remote_enabled = false;
    std::string local_destination;                  // replicate.dst of "Group1Local"
    int local_versions = -1, remote_versions = -1;  // category1files of the retains; -1: not set
    bool encryption_on = false;                     // EncryptionMethod other than 0
    int schedule_minute = -1;  // targetBackupTime: the scheduled backup's time of day; -1: none
};

class EngineSettings {
  public:
    virtual ~EngineSettings() = default;
    virtual Result<HeldSettings> read() = 0;
    // The local pool's folder; the engine makes a new pool there or refuses the folder.
    virtual Outcome set_local_location(const std::string& folder) = 0;
    // How many versions of a file the pool keeps.
    virtual Outcome set_versions(Pool pool, int count) = 0;
    // The time of day of the scheduled backup, in minutes after midnight.
    virtual Outcome set_schedule_minute(int minute) = 0;
};

}  // namespace backup
