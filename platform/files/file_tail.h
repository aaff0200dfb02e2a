#pragma once
// Reading the end of a file that anyone may name (a log path handed in by a page).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform::files {

struct file_tail {
    enum class outcome {
        read,         // `bytes` holds the tail
        missing,      // no such file (yet)
        not_regular,  // a folder, device, FIFO or socket: never read
        failed,       // opening or reading failed; `error` is the errno value
    };
    outcome result = outcome::failed;
    std::string bytes;
    int error = 0;
    // Where the tail starts in the file: 0 when `bytes` is the whole file.
    std::uintmax_t offset = 0;
};

// The last `limit` bytes of the regular file at `path`, at most as much as the file held
// when it was opened (a file that grows meanwhile is not followed). Opening never waits
// (a FIFO with no writer is refused like any other non-regular file), and no more than
// `limit` bytes are ever held.
file_tail read_file_tail(const std::filesystem::path& path, std::size_t limit);

}  // namespace platform::files
