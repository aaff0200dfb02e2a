#pragma once
// Engine reply texts of a chosen size, shaped like the engine's own, for the benchmarks.
#include <cstddef>
#include <string>

namespace bench {

// A "dir" reply with `files` "file" elements (UTF-8).
std::string dir_reply(std::size_t files);

// A "get-database" reply with `per_list` elements of each of the ten lists (UTF-8).
std::string database_reply(std::size_t per_list);

}  // namespace bench
