#pragma once
// Stored names too long to carry a version or deletion marker. A stored base (the name
// before the engine's "-FP" marker) of more than 225 bytes would leave no room for
// "-FP", 20 digits and "deleted" within a 255-byte file name, so on disk such a base
// is written as "~L" + its first bytes (at most 150, cut at a character boundary) +
// "~" + 16 hex digits of its FNV-1a hash, and the full base is kept in the engine file
// ".fpsrv-name-<the same 16 hex digits>" in the same folder. Replies and commands
// carry the full name (the wire form); only the file names on disk differ.
#include <string>
#include <string_view>

namespace backupengine {

// The longest stored base that takes no short form.
inline constexpr std::size_t longest_direct_base = 225;

// The disk name of a wire name: suffix-preserving, so disk(base + "-FP...") is
// disk(base) + "-FP...".
std::string disk_name_of(std::string_view wire_name);

// Every component below `root` of a wire path turned into its disk name.
std::string disk_path_below(std::string_view root, std::string_view wire_path);

// The wire name of an entry of `folder`: a short form is read back from its name
// file; without a matching one the disk name is its own wire name.
std::string wire_name_in(const std::string& folder, std::string_view disk_name);

// Exactly the form of a name file.
bool is_name_file(std::string_view name);

// Writes the name files that the long components of `client_path` need, each in the
// pool folder that holds the component (those folders must exist), flushed before
// the call returns. False with `error` when one cannot be written or already holds
// another name (two names with one short form): nothing may be stored then.
bool record_long_names(std::string_view root, std::string_view client_path, std::string& error);

}  // namespace backupengine
