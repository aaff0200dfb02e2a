#pragma once
// Reading the agent's pool listings and event texts into records for the pages.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace backup {

struct StoredVersion {
    int version = 0;  // 0 newest, -1, -2, ... older
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    bool record = false;  // a deletion record of the remote pool: it holds no content
};

struct PoolEntry {
    std::string name;
    bool folder = false;
    bool deleted = false;  // the remote pool keeps only older copies of a deleted file
    std::vector<StoredVersion> versions;  // newest first
};

// Parses the rows of GetLocalDirectoryListingString / GetRemoteDirectoryListingString:
// '"name",[L]k,[L]v,[L]size,[L]mtime:' each, where the name "*" continues the entry
// above. A row that does not parse ends the reading; `complete` then says false.
std::vector<PoolEntry> parse_listing(std::string_view text, bool* complete = nullptr);

struct EventEntry {
    std::string action, priority, source, when;
};

// Parses GetLastEventLog's text: '"action","priority","src","when";' per event,
// newest first. Stops at the first entry that does not parse.
std::vector<EventEntry> parse_events(std::string_view text);

// Splits a "|"-separated protection list, dropping empty items.
std::vector<std::string> split_list(std::string_view text);

}  // namespace backup
