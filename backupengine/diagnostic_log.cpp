#include "backupengine/diagnostic_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "backupengine/reply_element.h"

namespace backupengine {

namespace {
std::mutex writer;
std::filesystem::path rotated_file;
std::int64_t rotation_limit = 0;

void write_whole(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Called with `writer` held. Other writers of standard error (the C library, a
// start message) write whole lines to whichever file it names at that moment: the
// one moved aside or the fresh one, never half to each.
void rotate_if_full() {
    if (rotation_limit <= 0) return;
    struct stat current {
    }, named{};
    if (::fstat(STDERR_FILENO, &current) != 0 || current.st_size <= rotation_limit) return;
    if (::stat(rotated_file.c_str(), &named) != 0 || named.st_dev != current.st_dev ||
        named.st_ino != current.st_ino)
        return;
    std::string aside = rotated_file.string() + ".1";
    if (::rename(rotated_file.c_str(), aside.c_str()) != 0) return;
    int fresh = ::open(rotated_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fresh < 0) {
        // Keep writing to the file moved aside rather than lose the lines.
        ::rename(aside.c_str(), rotated_file.c_str());
        return;
    }
    ::dup2(fresh, STDERR_FILENO);
    ::close(fresh);
}
}  // namespace

void diagnostic(std::string_view line) {
    std::string text = "FilePathSrv: " + escape_attribute_value(line) + "\n";
    std::lock_guard lock(writer);
    write_whole(STDERR_FILENO, text);
    rotate_if_full();
}

void rotate_diagnostics(const std::filesystem::path& file, std::int64_t limit_bytes) {
    std::lock_guard lock(writer);
    rotated_file = file;
    rotation_limit = limit_bytes;
    rotate_if_full();
}

}  // namespace backupengine
