// The process list over /proc. Any entry may vanish or be unreadable while it is
// read; such entries are skipped rather than reported.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/process/process.h"
#include "platform/text/text.h"

namespace platform::process {
namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

std::optional<std::string> read_link(const std::filesystem::path& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

struct StatFields {
    char state = '?';
    int parent_pid = 0;  // 0 when the field cannot be read
};

// The state letter and the parent's pid follow the command name in parentheses; the
// name itself may hold spaces and parentheses, so the last ')' ends it.
std::optional<StatFields> read_stat(const std::filesystem::path& stat_file) {
    const auto stat = read_small_file(stat_file);
    if (!stat) return std::nullopt;
    const auto close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size()) return std::nullopt;
    StatFields fields;
    fields.state = (*stat)[close + 2];
    const char* first = stat->data() + close + 3;
    const char* last = stat->data() + stat->size();
    while (first != last && *first == ' ') ++first;
    int parent = 0;
    const auto [end, error] = std::from_chars(first, last, parent);
    if (error == std::errc() && end != first && parent >= 0) fields.parent_pid = parent;
    return fields;
}

std::optional<char> process_state(const std::filesystem::path& stat_file) {
    const auto fields = read_stat(stat_file);
    if (!fields) return std::nullopt;
    return fields->state;
}

// The base name of the process's program; nothing when its exe link cannot be read
// (another user's process, a kernel thread, a zombie).
std::optional<std::string> exe_base_name(const std::filesystem::path& entry) {
    auto target = read_link(entry / "exe");
    if (!target || target->empty()) return std::nullopt;
    if (target->ends_with(kDeletedSuffix)) target->resize(target->size() - kDeletedSuffix.size());
    const auto slash = target->rfind('/');
    std::string name = slash == std::string::npos ? *target : target->substr(slash + 1);
    if (name.empty()) return std::nullopt;
    return name;
}

std::string base_name_of(const std::filesystem::path& entry) {
    if (auto name = exe_base_name(entry)) return *name;
    if (auto comm = read_small_file(entry / "comm")) {
        if (!comm->empty() && comm->back() == '\n') comm->pop_back();
        if (!comm->empty()) return *comm;
    }
    return "<unknown>";
}

bool is_pid_name(const char* name) {
    if (*name == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

}  // namespace

std::vector<ProcessEntry> list_processes_in(const std::filesystem::path& proc_root) {
    std::vector<ProcessEntry> entries;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(proc_root.c_str()), ::closedir);
    if (!dir) return entries;
    while (const dirent* item = ::readdir(dir.get())) {
        if (!is_pid_name(item->d_name)) continue;
        errno = 0;
        const long pid = std::strtol(item->d_name, nullptr, 10);
        if (errno != 0 || pid <= 0 || pid > INT32_MAX) continue;
        const auto entry = proc_root / item->d_name;
        const auto stat = read_stat(entry / "stat");
        if (!stat || stat->state == 'Z' || stat->state == 'X' || stat->state == 'x') continue;
        entries.push_back({static_cast<int>(pid), base_name_of(entry), stat->parent_pid});
    }
    return entries;
}

std::vector<ProcessEntry> list_processes() { return list_processes_in("/proc"); }

std::vector<int> find_by_name(std::string_view base_name) {
    const std::u16string wanted = text::utf8_to_utf16(base_name);
    std::vector<int> pids;
    for (const auto& entry : list_processes()) {
        if (text::equals_no_case(text::utf8_to_utf16(entry.base_name), wanted))
            pids.push_back(entry.pid);
    }
    return pids;
}

namespace {

// The process a name was last found in. The engine checks ask for the same process
// before every exchange, and a full /proc scan costs milliseconds on a busy system.
std::atomic<int> last_found_pid{0};

bool is_live_with_name(const std::filesystem::path& entry, std::u16string_view wanted) {
    // A process whose program can still be read has not reached its zombie state (a
    // zombie's exe link is gone): one readlink answers for nearly every process.
    if (const auto name = exe_base_name(entry))
        return text::equals_no_case(text::utf8_to_utf16(*name), wanted);
    if (!text::equals_no_case(text::utf8_to_utf16(base_name_of(entry)), wanted)) return false;
    const auto state = process_state(entry / "stat");
    return state && *state != 'Z' && *state != 'X' && *state != 'x';
}

}  // namespace

bool is_running(std::string_view base_name) {
    const std::u16string wanted = text::utf8_to_utf16(base_name);
    const std::filesystem::path proc_root = "/proc";
    if (const int pid = last_found_pid.load(std::memory_order_relaxed);
        pid > 0 && is_live_with_name(proc_root / std::to_string(pid), wanted)) {
        return true;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(proc_root.c_str()), ::closedir);
    if (!dir) return false;
    while (const dirent* item = ::readdir(dir.get())) {
        if (!is_pid_name(item->d_name)) continue;
        errno = 0;
        const long pid = std::strtol(item->d_name, nullptr, 10);
        if (errno != 0 || pid <= 0 || pid > INT32_MAX) continue;
        if (is_live_with_name(proc_root / item->d_name, wanted)) {
            last_found_pid.store(static_cast<int>(pid), std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

bool wait_until_ended(const std::vector<int>& pids, std::chrono::milliseconds limit) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + limit;
    // A killed process is usually gone within a millisecond; a slow one is polled gently.
    for (std::chrono::milliseconds step(1);; step = std::min(step * 2, std::chrono::milliseconds(50))) {
        const bool all_ended = std::all_of(pids.begin(), pids.end(), [](int pid) {
            if (pid <= 0) return true;
            const auto state = process_state("/proc/" + std::to_string(pid) + "/stat");
            return !state || *state == 'Z' || *state == 'X' || *state == 'x';
        });
        if (all_ended) return true;
        const auto now = clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<clock::duration>(step, deadline - now));
    }
}

}  // namespace platform::process
