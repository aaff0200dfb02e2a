#pragma once
// Writing a whole file at a path that someone else may have prepared: a link planted at
// the path or at a temporary name beside it is never followed.
#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform::files {

// Writes `bytes` to a new file beside `path` (created exclusively, never through a
// link, mode 0600) and renames it over `path`, so a reader sees the old file or the
// whole new one, and a link at `path` is replaced rather than followed. False, with
// `error` set, when that fails; no temporary file is left then.
bool replace_file(const std::filesystem::path& path, std::string_view bytes,
                  std::error_code& error);

}  // namespace platform::files
