#pragma once
// Which stored entry a version number names, numbered as the listings number them:
// 0 newest, -1 next older, ...; in a remote group whose newest entry is a deletion record
// that record is -1, the next -2, and so on (there is no 0). A positive number stands for
// the file as a whole, and so does 0 of a deleted file when it is restored: its newest copy.
#include "agent/version_groups.h"

enum class whole_file {
    newest_entry,  // purge: the newest entry, a deletion record included
    newest_copy,   // restore: the newest entry that is not a deletion record
};

// `deletion_aware`: the group comes from the remote pool, where deletion records count as
// above. Null when the group has no entry for the number. A negative number may name a
// deletion record, which holds nothing to restore: the caller refuses it.
const bf::parameters_file* entry_for_version(const version_group& group, int version,
                                             bool deletion_aware, whole_file positive);
