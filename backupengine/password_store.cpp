/*
 * Keeps credential entries in one text file, one line per entry with three tab-separated,
 * percent-encoded fields. Every call reloads the whole file under mutex_. put() rewrites the file
 * through a temporary that is renamed over the old one. load() takes no lock itself and relies on
 * its callers holding mutex_.
 */
#include "backupengine/password_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "backupengine/command_decoding.h"
#include "backupengine/pool_naming.h"
#include "backupengine/stored_copy.h"
#include "backupengine/temporary_journal.h"

namespace backupengine {

namespace {
// Tabs and line ends separate fields and entries; they travel as %XX.
std::string encode_field(const std::string& text) {
    std::string result;
    for (char c : text) {
        // '%' is escaped as well, so a field's text never holds an unescaped '%'; a tab, for
        // example, becomes "%09".
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", static_cast<unsigned char>(c));
            result += buffer;
        } else {
            result += c;
        }
    }
    return result;
}
}  // namespace

password_store::password_store(std::filesystem::path file) : file_(std::move(file)) {}

std::vector<password_entry> password_store::load() const {
    std::vector<password_entry> entries;
    // A missing or unreadable file reads as no entries.
    std::ifstream in(file_);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t first = line.find('\t');
        std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        // Lines with fewer than two tabs are skipped; any further tab stays in the password field.
        if (second == std::string::npos) continue;
        entries.push_back({percent_decode(line.substr(0, first)),
                           percent_decode(line.substr(first + 1, second - first - 1)),
                           percent_decode(line.substr(second + 1))});
    }
    return entries;
}

void password_store::put(const password_entry& entry) {
    std::lock_guard lock(mutex_);
    auto entries = load();
    bool replaced = false;
    for (auto& existing : entries)
        if (existing.idstr == entry.idstr) existing = entry, replaced = true;
    if (!replaced) entries.push_back(entry);
    std::string text;
    for (const auto& e : entries)
        text += encode_field(e.idstr) + "\t" + encode_field(e.username) + "\t" +
                encode_field(e.password) + "\n";
    std::string temporary = (file_.parent_path() / temporary_name()).string();
    temporary_journal::created(temporary);
    // O_EXCL makes the open fail if anything already exists at the temporary name, including a
    // link.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0 &&
              ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    // close() runs even after a failed write so the descriptor is not leaked, and its own failure
    // also fails the put.
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    // rename() replaces the old file in one step, since the temporary lies in the same folder.
    if (!ok || ::rename(temporary.c_str(), file_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        temporary_journal::gone(temporary);
        throw std::runtime_error("cannot write the password file");
    }
    temporary_journal::gone(temporary);
    flush_folder_of(file_.string());
}

std::optional<password_entry> password_store::find(const std::string& idstr) const {
    std::lock_guard lock(mutex_);
    for (auto& entry : load())
        if (entry.idstr == idstr) return entry;
    return std::nullopt;
}

bool password_store::has_prefix(const std::string& idstr_prefix) const {
    std::lock_guard lock(mutex_);
    for (auto& entry : load())
        if (entry.idstr.compare(0, idstr_prefix.size(), idstr_prefix) == 0) return true;
    return false;
}

std::optional<password_entry> password_store::first_with_prefix(
    const std::string& idstr_prefix) const {
    std::lock_guard lock(mutex_);
    for (auto& entry : load())
        if (entry.idstr.compare(0, idstr_prefix.size(), idstr_prefix) == 0) return entry;
    return std::nullopt;
}

}  // namespace backupengine
