#include "backupengine/temporary_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <set>

#include "backupengine/pool_naming.h"
#include "backupengine/reply_element.h"

namespace backupengine::temporary_journal {

namespace {
std::mutex mutex;
int journal_fd = -1;

void append(char mark, const std::string& path) {
    std::lock_guard lock(mutex);
    if (journal_fd < 0) return;
    // Escaped, so a newline in a path cannot split its line.
    std::string line = mark + escape_attribute_value(path) + "\n";
    [[maybe_unused]] auto ignored = ::write(journal_fd, line.data(), line.size());
}
}  // namespace

std::size_t open_and_sweep(const std::string& file) {
    std::lock_guard lock(mutex);
    std::set<std::string> left;
    {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() < 2) continue;
            std::string path = decode_engine_escapes(line.substr(1));
            if (line[0] == '+') left.insert(path);
            if (line[0] == '-') left.erase(path);
        }
    }
    std::size_t removed = 0;
    for (const auto& path : left) {
        struct stat info {};
        std::string name = path.substr(path.rfind('/') + 1);
        if (is_temporary_name(name) && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::unlink(path.c_str()) == 0)
            ++removed;
    }
    if (journal_fd >= 0) ::close(journal_fd);
    journal_fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    return removed;
}

void created(const std::string& path) { append('+', path); }
void gone(const std::string& path) { append('-', path); }

}  // namespace backupengine::temporary_journal
