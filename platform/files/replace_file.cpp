/*
 * Writes a file by creating a uniquely named sibling with O_EXCL and O_NOFOLLOW, filling and
 * closing it, and renaming it over the target. Every failure after the sibling is created unlinks
 * it before the errno value is returned in the caller's error_code.
 */
#include "platform/files/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace platform::files {
namespace {

std::string random_suffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix(12, '0');
    // Each of the 12 characters is one of 36 digits, drawn from a per-thread generator seeded
    // once, so threads share no generator state.
    for (char& c : suffix) c = digits[generator() % 36];
    return suffix;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than asked, so the loop goes on with the rest. EINTR retries,
        // and an error or a zero-byte write ends the loop with false.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool replace_file(const std::filesystem::path& path, std::string_view bytes,
                  std::error_code& error) {
    error.clear();
    std::string temporary;
    int fd = -1;
    // A name someone planted beforehand is skipped, never opened.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = path.string() + ".part-" + random_suffix();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only EEXIST tries another name. Any other error ends the loop with errno still set for
        // the report below.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    const bool written = write_all(fd, bytes);
    // close may change errno, so the error of the write is saved first.
    const int write_error = errno;
    if (::close(fd) != 0 || !written) {
        error.assign(written ? errno : write_error, std::generic_category());
        ::unlink(temporary.c_str());
        return false;
    }
    // The temporary sits in the target's own folder, so rename stays on one file system and swaps
    // the directory entry itself, even when that entry is a link.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error.assign(errno, std::generic_category());
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace platform::files
