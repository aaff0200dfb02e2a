/*
 * Keeps files for each product in a folder of its own under one folder. path_of checks both names
 * with is_plain_name and joins them under that folder. read opens a path without following a final
 * symbolic link and returns its bytes only when they fit a limit. write replaces a file through a
 * temporary one beside it.
 */
#include "configservice/product_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text/text.h"

namespace configservice {
namespace {

namespace fs = std::filesystem;

// write may take fewer bytes than asked, so the loop continues from where it stopped; EINTR
// retries and any other error fails.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

// Only '/' is checked as a separator; the UTF-8 round trip turns away names such as a lone low
// surrogate, which would not come back unchanged.
bool is_plain_name(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    if (name.find_first_of(u"/", 0) != std::u16string_view::npos || name.find(u'\0') != std::u16string_view::npos)
        return false;
    return platform::text::utf8_to_utf16(platform::text::utf16_to_utf8(name)) == name;
}

std::optional<fs::path> product_files::path_of(std::u16string_view product, std::u16string_view file) const {
    if (!is_plain_name(product) || !is_plain_name(file)) return std::nullopt;
    return folder_ / platform::text::utf16_to_utf8(product) / platform::text::utf16_to_utf8(file);
}

std::optional<std::vector<char>> product_files::read(const fs::path& path, std::size_t limit) const {
    // O_NOFOLLOW makes the open fail when the file is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat state {};
    std::optional<std::vector<char>> bytes;
    // The size is checked before reading, and again inside the loop in case the file grows while
    // it is read.
    if (::fstat(fd, &state) == 0 && S_ISREG(state.st_mode) && static_cast<std::size_t>(state.st_size) <= limit) {
        bytes.emplace();
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            // A read error or passing the limit drops everything read so far, so the caller gets
            // nothing rather than a truncated file.
            if (got < 0 || bytes->size() + static_cast<std::size_t>(got) > limit) {
                bytes.reset();
                break;
            }
            if (got == 0) break;
            bytes->insert(bytes->end(), buffer, buffer + got);
        }
    }
    ::close(fd);
    return bytes;
}

std::string product_files::write(const fs::path& path, const char* data, std::size_t size) const {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return "cannot create " + path.parent_path().string() + ": " + error.message();
    // The temporary is a hidden ".<name>.XXXXXX" in the same folder, so the rename does not cross
    // filesystems.
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return "cannot create a file in " + path.parent_path().string() + ": " + std::strerror(errno);
    const bool written = write_all(fd, data, size) && ::fsync(fd) == 0;
    // Kept before close, which may change errno.
    const int saved = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // When writing and closing succeeded, the failure came from rename and errno is current.
        const std::string why = std::strerror(written && closed ? errno : saved);
        ::unlink(temporary.c_str());
        return "cannot write " + path.string() + ": " + why;
    }
    return {};
}

}  // namespace configservice
