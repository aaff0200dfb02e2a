#pragma once
// The engine's replication events as the dashboard tells them: what happened, in words,
// to which file by its own name (never a pool path or a stored version name).
#include <string>
#include <vector>

#include "plugins/Backup/listing.h"

namespace backup {

struct EventLine {
    std::string what;  // "Backed up", "Copied to the remote pool", ...
    std::string name;  // the file's base name
    std::string path;  // the file's full client path
    std::string when;  // as the engine wrote it, local time "YYYY-MM-DD HH:MM:SS"
};

// `pool_roots`: the pools' folders, so a path inside one reads as the client path.
EventLine describe_event(const EventEntry& event, const std::vector<std::string>& pool_roots);

// The client path a pool path or stored version name stands for: the pool's folder
// and a "-FP<time>" version ending (with "deleted" for a deletion record) removed.
std::string client_path_of(std::string path, const std::vector<std::string>& pool_roots);

}  // namespace backup
