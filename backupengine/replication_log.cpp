/*
 * Keeps the replication log as a text file with one element per line. append builds each line with
 * reply_element, writes it through an O_APPEND descriptor, and moves the file to "<name>.1" once
 * it has grown past the limit. The constructor and newest read only the tail of the file and keep
 * the finished lines that contain "<replication-status ". The constructor carries numbering on
 * from the last id in the final 64 KiB, and a mutex keeps ids in order across threads that append.
 */
#include "backupengine/replication_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>

#include "backupengine/reply_element.h"

namespace backupengine {

namespace {
// newest looks only this far back, so it can return fewer than `count` lines when the older ones
// lie earlier in the file.
constexpr std::size_t tail_bytes = 512 * 1024;

// A missing file gives empty text. When the file is cut, e.g. 100 bytes read with `bytes` 40,
// reading starts at offset 60 and the partial first line up to its newline is dropped.
std::string read_tail(const std::filesystem::path& file, std::size_t bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    std::streamoff start =
        size > static_cast<std::streamoff>(bytes) ? size - static_cast<std::streamoff>(bytes) : 0;
    in.seekg(start);
    std::string text(static_cast<std::size_t>(size - start), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Keeps only what was actually read, in case the file shrank after tellg.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (start > 0) {
        std::size_t first_line = text.find('\n');
        text.erase(0, first_line == std::string::npos ? text.size() : first_line + 1);
    }
    return text;
}

// Only text ended by a newline counts, so a last line that is still being written is left out, as
// is any line without the element.
std::vector<std::string> complete_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (line.find("<replication-status ") != std::string::npos) lines.push_back(line);
    }
    return lines;
}
}  // namespace

std::string log_time_text(std::int64_t seconds_since_epoch) {
    std::time_t time = static_cast<std::time_t>(seconds_since_epoch);
    std::tm local{};
    localtime_r(&time, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

// Scans from the newest line and uses the first one with an id, e.g. id="7" gives 8. strtoull
// stops at the closing quote, and without any id numbering starts at 1.
replication_log::replication_log(std::filesystem::path file, std::int64_t limit_bytes)
    : file_(std::move(file)), limit_bytes_(limit_bytes) {
    auto lines = complete_lines(read_tail(file_, 64 * 1024));
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::size_t at = it->find(" id=\"");
        if (at == std::string::npos) continue;
        next_id_ = std::strtoull(it->c_str() + at + 5, nullptr, 10) + 1;
        break;
    }
}

void replication_log::append(const replication_event& event) {
    std::lock_guard lock(mutex_);
    std::string line = reply_element("replication-status")
                           .add("when", log_time_text(std::time(nullptr)))
                           .add("lastStatus", event.last_status)
                           .add("action", event.action)
                           .add("src", event.source)
                           .add("dst", event.destination)
                           .add("retain", event.retain)
                           .add("size", event.size)
                           .add("time", event.milliseconds)
                           .add("id", next_id_)
                           .add("priority", event.priority)
                           .text() +
                       "\n";
    // The id is used up even when the file cannot be opened below.
    ++next_id_;
    // One write per line on an O_APPEND descriptor keeps lines whole.
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::size_t written = 0;
    while (written < line.size()) {
        ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    struct stat info {};
    // Size is checked after the write, so the line that crosses the limit stays in the moved file.
    // The rename replaces any older ".1", and the next append creates a fresh file through
    // O_CREAT.
    bool full = ::fstat(fd, &info) == 0 && info.st_size > limit_bytes_;
    ::close(fd);
    if (full) {
        std::error_code ignored;
        std::filesystem::rename(file_, file_.string() + ".1", ignored);
    }
}

std::vector<std::string> replication_log::newest(std::size_t count) const {
    auto lines = complete_lines(read_tail(file_, tail_bytes));
    // File order is oldest first, so reversing puts the last append at index 0.
    std::reverse(lines.begin(), lines.end());
    if (lines.size() > count) lines.resize(count);
    return lines;
}

}  // namespace backupengine
