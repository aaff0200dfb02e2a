/*
 * Copies a file region by region: next_extent finds each run of data with SEEK_DATA and SEEK_HOLE,
 * copy_chunk moves it with copy_file_range or, failing that, pread and pwrite, and
 * copy_data_extents drives both and then truncates the target to the full size so skipped holes
 * read as zeros. Two flags, holes and kernel_copy, start true and are turned off for the rest of
 * the copy the first time the file system rejects the matching call.
 */
#include "backupengine/extent_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace backupengine {

namespace {
// Each chunk is at most this size, so should_stop and after_chunk are reached at least once per 4
// MiB copied.
constexpr std::size_t chunk_bytes = 4 * 1024 * 1024;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// One chunk at `offset` of both files; bytes copied, 0 at the source's end, -1 on failure.
ssize_t copy_chunk(int from, int to, off_t offset, std::size_t size, bool& kernel_copy,
                   std::string& error) {
    if (kernel_copy) {
        for (;;) {
            // Separate offset copies keep both descriptors' file positions unmoved; only the
            // return value advances the copy.
            off_t in = offset, out = offset;
            ssize_t n = ::copy_file_range(from, &in, to, &out, size, 0);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            // These errors mean the kernel cannot copy between these files at all. The flag is
            // cleared, so this chunk and every later one go through the buffer; any other error
            // fails the copy.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                kernel_copy = false;
                break;
            }
            error = errno_text("copy_file_range");
            return -1;
        }
    }
    // The fallback buffer is 1 MiB per thread, so a 4 MiB request returns after at most 1 MiB, and
    // the caller loops on the count it gets back.
    static thread_local std::vector<char> buffer(1024 * 1024);
    ssize_t n;
    do {
        n = ::pread(from, buffer.data(), std::min(buffer.size(), size), offset);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        error = errno_text("read");
        return -1;
    }
    // pwrite may write fewer bytes than asked, so the loop keeps writing until all n bytes read
    // are at their offsets.
    for (ssize_t written = 0; written < n;) {
        ssize_t w = ::pwrite(to, buffer.data() + written, static_cast<std::size_t>(n - written),
                             offset + written);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
            error = errno_text("write");
            return -1;
        }
        written += w;
    }
    return n;
}

// The data extent at or after `offset`: [begin, end), or begin == size when only a
// hole is left. Without hole support the rest of the file is one extent.
bool next_extent(int from, off_t offset, off_t size, bool& holes, off_t& begin, off_t& end,
                 std::string& error) {
    begin = offset;
    end = size;
    if (!holes) return true;
    off_t data = ::lseek(from, offset, SEEK_DATA);
    // ENXIO means there is no data at or after offset, so begin is set to the size and the caller
    // stops looking for data.
    if (data < 0 && errno == ENXIO) {  // a hole up to the end of the file
        begin = size;
        return true;
    }
    if (data < 0 && (errno == EINVAL || errno == EOPNOTSUPP)) {
        holes = false;
        return true;
    }
    if (data < 0) {
        error = errno_text("seek data");
        return false;
    }
    // Example: a 10 MiB file with data from 2 to 3 MiB gives begin 2 MiB and end 3 MiB. The next
    // call, from 3 MiB, gets ENXIO, and the trailing hole is left to ftruncate.
    begin = std::min(data, size);
    off_t hole = ::lseek(from, begin, SEEK_HOLE);
    if (hole < 0) {
        // The data begins here; whatever follows is copied whole.
        holes = false;
        return true;
    }
    // The max keeps end from falling before begin, even if SEEK_HOLE reports a smaller offset.
    end = std::min(std::max(hole, begin), size);
    return true;
}
}  // namespace

extent_copy_result copy_data_extents(int from, int to, std::uint64_t size,
                                     const std::function<bool()>& should_stop,
                                     const std::function<void(std::size_t)>& after_chunk,
                                     std::string& error) {
    const auto total = static_cast<off_t>(size);
    bool holes = true;
    bool kernel_copy = true;
    off_t offset = 0;
    while (offset < total) {
        if (should_stop && should_stop()) return extent_copy_result::stopped;
        off_t begin = 0, end = 0;
        if (!next_extent(from, offset, total, holes, begin, end, error))
            return extent_copy_result::failed;
        // No data is left before the size: the rest of the target stays a hole.
        if (begin >= total) break;
        for (offset = begin; offset < end;) {
            if (should_stop && should_stop()) return extent_copy_result::stopped;
            auto want = static_cast<std::size_t>(std::min<off_t>(chunk_bytes, end - offset));
            ssize_t n = copy_chunk(from, to, offset, want, kernel_copy, error);
            if (n < 0) return extent_copy_result::failed;
            // A zero count sets offset to total, which also ends the outer loop, yet the target is
            // still truncated to the size the caller gave.
            if (n == 0) {  // the source shrank
                offset = total;
                break;
            }
            offset += n;
            if (after_chunk) after_chunk(static_cast<std::size_t>(n));
        }
    }
    // Holes, trailing ones included, are never written, so only this call gives the target its
    // full length.
    if (::ftruncate(to, total) != 0) {
        error = errno_text("ftruncate");
        return extent_copy_result::failed;
    }
    return extent_copy_result::done;
}

}  // namespace backupengine
