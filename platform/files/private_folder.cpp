/*
 * Creates folders one component at a time with mode 0700, then sets the final folder's or a file's
 * mode explicitly. The result therefore depends neither on the umask nor on a mode found in place.
 * Both functions report failures through the caller's error_code.
 */
#include "platform/files/private_folder.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform::files {

namespace fs = std::filesystem;

bool make_private_folder(const fs::path& folder, std::error_code& error) {
    error.clear();
    fs::path built;
    // For an absolute path the parts begin with the root, so built grows as "/", "/tmp", "/tmp/x".
    // An existing part gives EEXIST and is passed over.
    for (const fs::path& part : folder) {
        built /= part;
        // mkdir applies the umask, so an umask of 077 or 022 alike gives 0700.
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
            error.assign(errno, std::generic_category());
            return false;
        }
    }
    // EEXIST also comes from a file standing at the path, so the final entry must be checked to be
    // a folder.
    if (!fs::is_directory(folder, error)) {
        if (!error) error = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    return !error;
}

bool make_private_file(const fs::path& file, std::error_code& error) {
    error.clear();
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    error);
    return !error;
}

}  // namespace platform::files
