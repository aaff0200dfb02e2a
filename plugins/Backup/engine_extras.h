#pragma once
// What the pages need of the engine that the agent's automation members do not give:
// the items the engine could not protect, why replication to a server waits, lifting
// the local pause, and a quick check that the engine answers at all. The plug-in sends these commands through the engine
// channel itself; tests put a fake in its place.
#include <chrono>
#include <string>
#include <vector>

#include "plugins/Backup/agent_port.h"

namespace backup {

struct FailedItem {
    std::string queue;  // "Local", "Remote" or "Scanner"
    std::string reason;
    std::string path;
};

class EngineExtras {
  public:
    virtual ~EngineExtras() = default;
    virtual Result<std::vector<FailedItem>> failed_items() = 0;
    // Why copies wait for the remote server, in the engine's words ("Remote: cannot
    // reach sftp://...: connection refused"); empty while nothing stands in the way.
    virtual Result<std::string> remote_problem() = 0;
    // Lifts the throttle of 0 that pausing local backup set on the local queue.
    virtual Outcome resume_local() = 0;
    // True when the engine answers a status request within `patience`.
    virtual bool answers_within(std::chrono::milliseconds patience) = 0;
};

// The failed-item elements of a failed-items reply (attribute values decoded).
std::vector<FailedItem> parse_failed_items(const std::string& reply);
// The RemoteProblem attribute of a status reply, decoded.
std::string parse_remote_problem(const std::string& status_reply);

}  // namespace backup
