#pragma once
// The stored entries of a folder grouped by client file. Inside a group the entries are
// sorted newest first; equal mtimes keep reply order, so a version number names the same
// entry in listings, restores and purges.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "agent/engine/records.h"

using version_group = std::vector<bf::parameters_file>;
// Ordered by key, UTF-16 unit by unit, case-sensitive.
using version_groups = std::map<std::u16string, version_group>;

inline void sort_newest_first(version_group& group) {
    std::stable_sort(group.begin(), group.end(),
                     [](const bf::parameters_file& a, const bf::parameters_file& b) {
                         return a.mtime > b.mtime;
                     });
}

template <class Key>
version_groups group_versions(std::vector<bf::parameters_file> entries, Key&& key) {
    version_groups groups;
    for (bf::parameters_file& entry : entries) {
        groups[key(entry)].push_back(std::move(entry));
    }
    for (auto& [name, group] : groups) sort_newest_first(group);
    return groups;
}

// The sorted group of one key; empty when there is none.
template <class Entries, class Key>
version_group group_of(const Entries& entries, Key&& key, const std::u16string& name) {
    version_group group;
    for (const bf::parameters_file& entry : entries) {
        if (key(entry) == name) group.push_back(entry);
    }
    sort_newest_first(group);
    return group;
}
