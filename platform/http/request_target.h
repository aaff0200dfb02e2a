#pragma once
// The request line's form of a path.
#include <string>
#include <string_view>

namespace platform::http {

// `path` with every byte that cannot stand in an HTTP request line (controls, space,
// non-ASCII bytes, and " # < > \ ^ ` { | }) written as %XX. Percent signs stay as
// they are: callers escape their own data.
std::string request_target(std::string_view path);

}  // namespace platform::http
