#pragma once
// Checks of what the user typed into a page, made before anything is sent.
#include <optional>
#include <string>

#include "plugins/Backup/notice.h"

namespace backup {

// A path the agent can take: absolute, without a double quote (which would end the
// engine's attribute), without control characters. Nothing when it is fine.
std::optional<Notice> check_path_text(const std::string& path);
// The same, and the path must name an existing folder.
std::optional<Notice> check_existing_folder(const std::string& path);
// The same, and the path must name an existing file or folder.
std::optional<Notice> check_existing_item(const std::string& path);

// Drops one trailing "/" (not of "/" itself), so "/a/b/" and "/a/b" are one item.
std::string normalise_folder(std::string path);

}  // namespace backup
