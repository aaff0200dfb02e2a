#include "agent/deleted_files.h"

#include <algorithm>
#include <map>

#include "agent/stored_names.h"

std::vector<deleted_file> deleted_files(const std::vector<bf::parameters_file>& entries) {
    // Grouped by client name, so a remote ".cdp" copy goes with the file it stands for.
    std::vector<std::u16string> order;
    std::map<std::u16string, std::vector<const bf::parameters_file*>> groups;
    for (const bf::parameters_file& entry : entries) {
        auto [group, fresh] = groups.try_emplace(remote_client_name(entry));
        if (fresh) order.push_back(group->first);
        group->second.push_back(&entry);
    }
    std::vector<deleted_file> deleted;
    for (const std::u16string& name : order) {
        std::vector<const bf::parameters_file*>& group = groups[name];
        // Newest first, as every group is sorted; equal times keep listing order.
        std::stable_sort(group.begin(), group.end(),
                         [](const bf::parameters_file* a, const bf::parameters_file* b) {
                             return a->mtime > b->mtime;
                         });
        if (!is_deletion_record(group.front()->filename)) continue;
        const bf::parameters_file* copy = nullptr;
        for (const bf::parameters_file* entry : group) {
            if (!is_deletion_record(entry->filename)) {
                copy = entry;
                break;
            }
        }
        deleted.push_back({name, copy});
    }
    return deleted;
}
