#include "plugins/Backup/confirmation.h"

#include <cstdint>
#include <filesystem>
#include <random>
#include <system_error>

#include "plugins/Backup/input_checks.h"

namespace backup {

std::optional<Notice> confirmation_question(const PageLink& link) {
    const std::string& a = link.action;
    if (a == "purge") return Notice::info("ConfirmPurge", {link.arg("file")});
    if (a == "purgefile") return Notice::info("ConfirmPurgeFile", {link.arg("file")});
    if (a == "remove") return Notice::info("ConfirmRemove", {normalise_folder(link.arg("path"))});
    // The restore page asks its own questions (naming the files) before it replaces a
    // file or brings deleted ones back, and marks the answer in the link; a link that
    // claims that answer without the page's secret is asked about again.
    if (a == "restoredeleted" && link.arg("confirmed") == "1") {
        const std::string dir = normalise_folder(link.arg("dir"));
        const std::string to = normalise_folder(link.arg("to"));
        return Notice::info("ConfirmRestoreDeleted", {dir, to.empty() ? dir : to});
    }
    if (a == "restoreitems" && link.arg("overwrite") == "1")
        return Notice::info("ConfirmRestoreItemsOver", {normalise_folder(link.arg("dir"))});
    if (a == "restore" && link.arg("overwrite") == "1") {
        const std::string file = link.arg("file");
        const std::string to = normalise_folder(link.arg("to"));
        std::string destination = file;
        if (!to.empty()) {
            const std::size_t slash = file.find_last_of('/');
            destination = (to == "/" ? to : to + "/") +
                          (slash == std::string::npos ? file : file.substr(slash + 1));
        }
        std::error_code ec;
        if (!destination.empty() &&
            std::filesystem::exists(std::filesystem::symlink_status(destination, ec)))
            return Notice::info("ConfirmRestoreOver", {destination});
    }
    return std::nullopt;
}

std::string make_page_secret() {
    std::random_device source;
    static const char digits[] = "0123456789abcdef";
    std::string secret;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t bits = source();
        for (int j = 0; j < 8; ++j, bits >>= 4) secret += digits[bits & 15];
    }
    return secret;
}

}  // namespace backup
