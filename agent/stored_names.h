#pragma once
// How the pools name what they store, and the way back from a stored name to the client's
// file name. A version is stored as name + "-FP" + its mtime, a remote copy may end in
// ".cdp", and a remote deletion record is name + "-FP" + time + "deleted".
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/engine/records.h"

// The name before the first "-FP" + mtime (in decimal), or the name unchanged.
std::u16string strip_version_suffix(std::u16string_view name, std::int64_t mtime);
// The name before the first "-FP", or the name unchanged.
std::u16string cut_version_marker(std::u16string_view name);
// The name without a trailing ".cdp", when the first ".cdp" is that ending.
std::u16string strip_cdp_extension(std::u16string_view name);
// U+00C3 and the character after it become the character 0x40 above the latter (the
// UTF-8 pairs C3 80..C3 BF carried as two characters); a final U+00C3 stays as it is.
std::u16string decode_name(std::u16string_view text);

// A remote deletion record: "-FP" somewhere and "deleted" at the end.
bool is_deletion_record(std::u16string_view name);

// The name a deleted file is restored under: the version or deletion marker cut, then a
// trailing ".cdp" removed.
std::u16string cut_cdp_version(std::u16string_view name);

// The group of an entry in listings, restores and purges: the client name with the
// entry's own version suffix removed; in the remote pool a deletion record goes by the
// name before its marker.
std::u16string local_group_key(const bf::parameters_file& entry);
std::u16string remote_group_key(const bf::parameters_file& entry);
// The client file a remote entry belongs to: its group key without a trailing ".cdp".
std::u16string remote_client_name(const bf::parameters_file& entry);
