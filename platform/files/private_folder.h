#pragma once
// Folders that hold what only the user may read: tokens, credentials, logs.
#include <filesystem>
#include <system_error>

namespace platform::files {

// Creates `folder` and the missing folders above it, each one it creates with mode 0700,
// and gives `folder` itself mode 0700 also when it existed (folders above that existed
// are left as they are). False, with `error` set, when that fails.
bool make_private_folder(const std::filesystem::path& folder, std::error_code& error);

// Gives an existing file mode 0600. False, with `error` set, when that fails.
bool make_private_file(const std::filesystem::path& file, std::error_code& error);

}  // namespace platform::files
