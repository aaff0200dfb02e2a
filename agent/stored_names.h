#pragma once
// How the pools name what they store, and the way back from a stored name to the client's
// file name. A version is stored as name + "-FP" + its mtime, a remote copy may end in
// ".cdp", and a remote deletion record is name + "-FP" + time + "deleted". A client name
// that could be read as one of these (or as an engine file, or that starts with "~") is
// stored escaped, as the engine does it: "~~" + the name with every "~", the "F" of
// every "-FP" and the last character of a trailing "deleted" or ".cdp" written as "~" and
// two upper-case hex digits. So the first "-FP" of a stored name is always the marker.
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
// Not applied to listed names: the channel reads replies as UTF-8 already, and a real
// name "Ã©" must not be taken for "é".
std::u16string decode_name(std::u16string_view text);

// The stored form of one client path component.
std::u16string encode_stored_name(std::u16string_view client_name);
// The client name of a stored name: a "~~" name that is exactly the stored form of some
// name gives that name; any other name (plain, or a malformed "~~" form) is itself.
std::u16string decode_stored_name(std::u16string_view stored_name);
// Every "/"-separated component in its stored form.
std::u16string encode_client_path(std::u16string_view client_path);

// A remote deletion record: "-FP" somewhere and "deleted" at the end.
bool is_deletion_record(std::u16string_view name);

// The name a deleted file is restored under: the version or deletion marker cut, then a
// trailing ".cdp" removed.
std::u16string cut_cdp_version(std::u16string_view name);

// The group of an entry in listings, restores and purges: the stored name with the
// entry's own version suffix removed, decoded to the client name; in the remote pool a
// deletion record goes by the name before its marker.
std::u16string local_group_key(const bf::parameters_file& entry);
std::u16string remote_group_key(const bf::parameters_file& entry);
// The client file a remote entry belongs to: its stored group key without a trailing
// ".cdp" (an engine's remote copy), decoded.
std::u16string remote_client_name(const bf::parameters_file& entry);
// Whether a remote entry is stored for the client file `name`: its client name, or its
// group key as listed (a page may name a ".cdp" copy by the name it was shown).
bool is_remote_entry_of(const bf::parameters_file& entry, std::u16string_view name);
// The client name a deleted file's last copy is restored under.
std::u16string restored_name(std::u16string_view stored_name);
