/*
 * Validates typed paths before they are sent: check_path_text rejects empty, control-character and
 * relative text, and the two existence checks run it first, then ask the filesystem.
 */
#include "plugins/Backup/input_checks.h"

#include <filesystem>
#include <system_error>

namespace backup {

std::optional<Notice> check_path_text(const std::string& path) {
    if (path.empty()) return Notice::error("PathEmpty");
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20) return Notice::error("PathHasControl", {path});
    if (path.front() != '/') return Notice::error("PathNotAbsolute", {path});
    return std::nullopt;
}

std::optional<Notice> check_existing_folder(const std::string& path) {
    if (auto bad = check_path_text(path)) return bad;
    std::error_code ec;
    // With an error code a failed lookup gives false instead of throwing, so an unreadable path
    // also reads as missing.
    if (!std::filesystem::is_directory(path, ec)) return Notice::error("FolderMissing", {path});
    return std::nullopt;
}

std::optional<Notice> check_existing_item(const std::string& path) {
    if (auto bad = check_path_text(path)) return bad;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Notice::error("ItemMissing", {path});
    return std::nullopt;
}

std::string normalise_folder(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace backup
