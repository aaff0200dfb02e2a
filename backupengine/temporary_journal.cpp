#include "backupengine/temporary_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "backupengine/pool_naming.h"
#include "backupengine/reply_element.h"

namespace backupengine::temporary_journal {

namespace {
// "+<device>:<inode>:<path>" when made, "-<path>" when gone; paths escaped, so a
// newline in a name cannot split its line.
struct folder_identity {
    unsigned long long device = 0, inode = 0;
    bool operator==(const folder_identity&) const = default;
};

std::mutex mutex;
int journal_fd = -1;
std::string journal_file;
std::size_t compaction_lines = 4096;
std::size_t lines_since_compaction = 0;
// Outstanding temporaries and their "+" lines.
std::unordered_map<std::string, std::string> outstanding;
// Every temporary made in this run that is still there or was gone only lately: a
// watcher reports a name after the engine has renamed it away.
std::unordered_set<std::string> made;
std::deque<std::string> made_order;
constexpr std::size_t made_kept = 4096;

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

folder_identity identity_of_folder(const std::string& path) {
    struct stat info {};
    if (::stat(folder_of(path).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    return {static_cast<unsigned long long>(info.st_dev),
            static_cast<unsigned long long>(info.st_ino)};
}

bool write_whole(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool read_number(std::string_view& text, unsigned long long& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() + text.size() || *end != ':') return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
    return true;
}

// Writes the outstanding notes to a new file, flushes it and renames it over the
// journal. Until the rename the old journal is whole; after it, the new one is.
bool compact() {
    std::string next = journal_file + ".new";
    int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string text;
    for (const auto& [path, line] : outstanding) text += line;
    if (!write_whole(fd, text) || ::fsync(fd) != 0 ||
        ::rename(next.c_str(), journal_file.c_str()) != 0) {
        ::close(fd);
        ::unlink(next.c_str());
        return false;
    }
    int folder = ::open(folder_of(journal_file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    ::close(journal_fd);
    journal_fd = fd;
    return true;
}

void append(const std::string& line) {
    if (!write_whole(journal_fd, line)) return;
    if (++lines_since_compaction <= std::max(compaction_lines, 2 * outstanding.size())) return;
    // A failed rewrite is tried again after as many lines.
    compact();
    lines_since_compaction = 0;
}
}  // namespace

std::size_t open_and_sweep(const std::string& file, std::size_t compact_after) {
    std::lock_guard lock(mutex);
    // A rewrite a kill interrupted: the journal itself is still whole.
    ::unlink((file + ".new").c_str());
    std::unordered_map<std::string, folder_identity> left;
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream whole;
        whole << in.rdbuf();
        std::string text = whole.str();
        // A last line without its newline was never completely written, and what it
        // was about to announce was not made yet.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            std::string_view line(text.data() + start, end - start);
            if (line.size() < 2) continue;
            char mark = line.front();
            line.remove_prefix(1);
            if (mark == '-') {
                left.erase(decode_engine_escapes(line));
                continue;
            }
            folder_identity folder;
            if (mark == '+' && read_number(line, folder.device) && read_number(line, folder.inode))
                left[decode_engine_escapes(line)] = folder;
        }
    }
    std::size_t removed = 0;
    for (const auto& [path, folder] : left) {
        struct stat info {};
        std::string name = path.substr(path.rfind('/') + 1);
        if (is_temporary_name(name) && folder.inode != 0 && identity_of_folder(path) == folder &&
            ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::unlink(path.c_str()) == 0)
            ++removed;
    }
    if (journal_fd >= 0) ::close(journal_fd);
    journal_file = file;
    compaction_lines = compact_after;
    lines_since_compaction = 0;
    outstanding.clear();
    journal_fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    return removed;
}

void created(const std::string& path) {
    auto folder = identity_of_folder(path);
    std::string line = "+" + std::to_string(folder.device) + ":" + std::to_string(folder.inode) +
                       ":" + escape_attribute_value(path) + "\n";
    std::lock_guard lock(mutex);
    if (made.insert(path).second) {
        made_order.push_back(path);
        if (made_order.size() > made_kept) {
            made.erase(made_order.front());
            made_order.pop_front();
        }
    }
    if (journal_fd < 0) return;
    outstanding[path] = line;
    append(line);
}

void gone(const std::string& path) {
    std::lock_guard lock(mutex);
    if (journal_fd < 0) return;
    outstanding.erase(path);
    append("-" + escape_attribute_value(path) + "\n");
}

bool made_by_engine(const std::string& path) {
    std::lock_guard lock(mutex);
    return made.count(path) != 0;
}

}  // namespace backupengine::temporary_journal
