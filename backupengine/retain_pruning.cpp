/*
 * Works out which stored versions of one file a retain setting removes, and reads the retain count
 * from its text form.
 */
#include "backupengine/retain_pruning.h"

#include <algorithm>
#include <charconv>

namespace backupengine {

std::vector<std::string> versions_to_prune(std::vector<stored_version> versions, int keep) {
    std::vector<std::string> pruned;
    if (keep < 0 || versions.size() <= static_cast<std::size_t>(keep)) return pruned;
    // Sorted newest first by mtime, with equal mtimes ordered by name descending. For example,
    // keep 2 with mtimes 5, 9 and 7 keeps 9 and 7 and returns the name with mtime 5.
    std::sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
        if (a.mtime != b.mtime) return a.mtime > b.mtime;
        return a.name > b.name;
    });
    for (std::size_t i = static_cast<std::size_t>(keep); i < versions.size(); ++i)
        pruned.push_back(versions[i].name);
    return pruned;
}

int kept_versions(const std::string& category1files) {
    int value = -1;
    const char* begin = category1files.data();
    const char* end = begin + category1files.size();
    // from_chars must use up the whole text: "3" gives 3, while "", "3x" or " 3" give -1, which
    // keeps everything.
    auto [ptr, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || ptr != end) return -1;
    return value;
}

}  // namespace backupengine
