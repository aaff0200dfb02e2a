/*
 * Reads at most limit bytes from the end of a regular file, reporting the file offset they start
 * at and an outcome of read, missing, not_regular or failed with the errno. The type is checked by
 * path before opening and again on the open descriptor, since by then the path may name a
 * different file. Bytes are read with pread from the computed offset, and a file that shrinks
 * meanwhile yields fewer bytes rather than an error.
 */
#include "platform/files/file_tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::files {

namespace {

// Closes the descriptor when it leaves scope, so every early return below releases it; a negative
// value from a failed open is never closed.
class descriptor {
  public:
    explicit descriptor(int fd) : fd_(fd) {}
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    ~descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

file_tail failure(file_tail::outcome result, int error) {
    file_tail tail;
    tail.result = result;
    tail.error = error;
    return tail;
}

}  // namespace

file_tail read_file_tail(const std::filesystem::path& path, std::size_t limit) {
    // A device is not even opened: opening one may already do something.
    struct stat named {};
    // A failing stat is not reported here; the open below turns a missing path into
    // outcome::missing.
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        return failure(file_tail::outcome::not_regular, 0);
    }
    // O_NONBLOCK: should a FIFO take the file's place meanwhile, opening it would
    // otherwise wait for a writer.
    const descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        const int error = errno;
        return failure(error == ENOENT || error == ENOTDIR ? file_tail::outcome::missing
                                                           : file_tail::outcome::failed,
                       error);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return failure(file_tail::outcome::failed, errno);
    if (!S_ISREG(info.st_mode)) return failure(file_tail::outcome::not_regular, 0);

    const auto size = static_cast<std::uintmax_t>(info.st_size);
    file_tail tail;
    // Size 1000 with limit 300 gives offset 700 and 300 bytes to read; a file of 200 bytes is read
    // whole from offset 0, and limit 0 gives no bytes at offset size.
    tail.offset = size > limit ? size - limit : 0;
    tail.bytes.resize(static_cast<std::size_t>(size - tail.offset));
    std::size_t done = 0;
    while (done < tail.bytes.size()) {
        const ssize_t n = ::pread(fd.get(), tail.bytes.data() + done, tail.bytes.size() - done,
                                  static_cast<off_t>(tail.offset + done));
        // An interrupted read is retried with the same position.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure(file_tail::outcome::failed, errno);
        if (n == 0) break;  // the file was cut meanwhile
        done += static_cast<std::size_t>(n);
    }
    // Shrinks the buffer to what was actually read when the file got shorter during the loop.
    tail.bytes.resize(done);
    tail.result = file_tail::outcome::read;
    return tail;
}

}  // namespace platform::files
