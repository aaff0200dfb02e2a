/*
 * Maps a version number to one entry of a newest-first group, counting a leading deletion record
 * when the group is remote.
 */
#include "agent/version_choice.h"

#include <cstdint>

#include "agent/listing_rows.h"
#include "agent/stored_names.h"

const bf::parameters_file* entry_for_version(const version_group& group, int version,
                                             bool deletion_aware, whole_file positive) {
    const bool deleted = deletion_aware && is_deleted_group(group);
    // Example: for [FP500deleted, FP400], version 0 with newest_copy skips the record and gives
    // FP400.
    if (version > 0 || (version == 0 && deleted && positive == whole_file::newest_copy)) {
        if (positive == whole_file::newest_entry || !deleted) {
            return group.empty() ? nullptr : &group.front();
        }
        for (const bf::parameters_file& entry : group) {
            if (!is_deletion_record(entry.filename)) return &entry;
        }
        return nullptr;
    }
    // -2 gives position 2, one less in a deleted group; 0 there with newest_entry becomes -1, so
    // null. Negating in 64 bits keeps INT_MIN from overflowing.
    std::int64_t position = -std::int64_t{version};
    if (deleted) --position;
    if (position < 0 || position >= std::int64_t(group.size())) return nullptr;
    return &group[std::size_t(position)];
}
