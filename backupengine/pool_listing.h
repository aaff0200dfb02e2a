#pragma once
// Reading pool folders: the entries of one folder in the order the agent relies on,
// and the space a pool takes.
#include <cstdint>
#include <string>
#include <vector>

namespace backupengine {

struct pool_entry {
    std::string name;
    bool is_folder = false;
    std::string owner;
    std::int64_t mtime = 0;
    std::int64_t size = 0;
};

// Entries grouped by the stored name they belong to (groups by name), each group
// newest first, so a deletion record comes right before the newest remaining copy
// of its file. Temporaries, deletion records without a copy of their file, and
// names that are not UTF-8 (`skipped` gets those) are left out.
std::vector<pool_entry> order_pool_entries(std::vector<pool_entry> entries,
                                           std::vector<std::string>* skipped = nullptr);

// The entries of a pool folder under their wire names (long names read back).
std::vector<pool_entry> list_pool_folder(const std::string& folder,
                                         std::vector<std::string>* skipped = nullptr);

struct pool_usage {
    std::int64_t total_bytes = 0;
    // Current copies only, without versions and deletion records.
    std::int64_t active_bytes = 0;
    std::int64_t files = 0;
};

pool_usage measure_pool(const std::string& root);

}  // namespace backupengine
