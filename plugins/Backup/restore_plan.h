#pragma once
// What a restore of files and folders will do, worked out before anything is sent: the
// stored copy each file gets, where it goes, and whether that is over a file that is
// there now. The page shows the plan and asks before a file is replaced.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugins/Backup/agent_port.h"
#include "plugins/Backup/listing.h"
#include "plugins/Backup/notice.h"

namespace backup {

// The versions a page offers for one file: newest first, each stored copy once, no
// deletion record (it holds nothing to restore).
std::vector<StoredVersion> offered_versions(const PoolEntry& entry);

// The copy a restore takes: the newest real copy (also of a deleted file), or with `at`
// the newest one stored at or before that moment. Nothing when there is none, or when a
// deletion record at or before `at` is newer than those copies (gone at that moment).
std::optional<StoredVersion> copy_to_restore(const PoolEntry& entry,
                                             std::optional<std::int64_t> at);

enum class Step {
    restore,  // nothing at the destination: the copy is written there
    replace,  // another file is at the destination: only after the user said yes
    same,     // the destination already holds this copy: left alone
    leave,    // no copy for the moment asked (made after it, or gone by then): left alone
    blocked,  // a folder is at the destination now: left alone (the copy would land inside it)
};
const char* step_name(Step step);

struct PlannedFile {
    std::string name;         // below the folder shown ("sub/a.txt")
    std::string source;       // the client path in the pool
    std::string destination;  // where it is written
    StoredVersion copy;       // the chosen copy; unset for `leave`
    Step step = Step::leave;
};

struct RestoreRequest {
    Pool pool = Pool::local;
    std::string dir;                 // the folder shown
    std::vector<std::string> names;  // its entries to restore; empty: all of them
    std::string to;                  // empty: every file to its own place
    std::optional<std::int64_t> at;  // "as it was at"; nothing: the newest copies
};

struct RestorePlan {
    std::vector<PlannedFile> files;  // in listing order, each folder's files before its subfolders'
    std::vector<Notice> problems;    // listings that could not be read
    bool complete = true;            // false when the walk stopped at its limit

    std::size_t count(Step step) const;
};

// Walks the pool listings below the request's entries, each folder once, looking at
// no more than `limit` entries.
RestorePlan plan_restore(AgentPort& agent, const RestoreRequest& request,
                         std::size_t limit = 100000);

// Where a request puts the entry `name` of its folder (or a path below it).
std::string restore_destination(const RestoreRequest& request, const std::string& name);

}  // namespace backup
