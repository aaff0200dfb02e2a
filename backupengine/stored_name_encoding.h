#pragma once
// How a client's file or folder name is stored in a pool so that no stored name can be
// read as anything but what it is. The agent reads pool names by a fixed grammar: the
// first "-FP" starts the engine's version or deletion marker, "deleted" at the end makes
// a deletion record, ".cdp" at the end a remote copy, ".fpsrv-" names the engine's own
// files. A client name that could be read that way, or that starts with "~", is stored
// as "~~" + the name with these bytes written as "~" + two upper-case hex digits: every
// "~", the "F" of every "-FP", and the last byte of a trailing "deleted" or ".cdp".
// Every other name is stored as itself. The agent has the same routine on UTF-16 text.
#include <string>
#include <string_view>

namespace backupengine {

// Whether a client name is stored in the escaped form.
bool needs_stored_name_escape(std::string_view client_name);

// The stored form of one path component.
std::string encode_client_name(std::string_view client_name);

// The client name of a stored component: a "~~" name that is exactly what
// encode_client_name makes of some name gives that name back; every other name
// (plain, or a malformed "~~" form) is its own client name.
std::string decode_stored_name(std::string_view stored_name);

// Every "/"-separated component encoded; separators and empty components kept.
std::string encode_client_path(std::string_view client_path);

}  // namespace backupengine
