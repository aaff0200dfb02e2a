#pragma once
// Which older versions of one file a retain setting lets go.
#include <cstdint>
#include <string>
#include <vector>

namespace backupengine {

struct stored_version {
    std::string name;
    std::int64_t mtime = 0;
};

// The versions beyond the `keep` newest ones (newest by mtime, ties by name so the
// choice is stable); a negative keep keeps everything.
std::vector<std::string> versions_to_prune(std::vector<stored_version> versions, int keep);

// The number of versions a retain entry's category1files keeps: a missing or
// unreadable value keeps all of them.
int kept_versions(const std::string& category1files);

}  // namespace backupengine
