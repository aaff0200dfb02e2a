// Shared state of the update hand-over.
#include "host/handover.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace host {

// Each named object is opened or created under `folder`. Only the lock file's path is kept;
// claim_updater() and reset_stale_stop_request() open it when they need it.
HandOverObjects::HandOverObjects(const std::filesystem::path& folder)
    : memory(
          platform::ipc::SharedMemory::open_or_create(folder, kRunningExe, sizeof(RunningHosts))),
      stop_server(platform::ipc::Event::open_or_create(folder, kStopServer)),
      stop_client(platform::ipc::Event::open_or_create(folder, kStopClient)),
      cmd_file(platform::ipc::RobustMutex::open_or_create(folder, kCmdFile)),
      updater_lock_path_(folder / kUpdaterLock) {}

HandOverObjects::~HandOverObjects() {
    // Closing the descriptor ends this process's flock, which frees the updater claim for the next
    // updater.
    if (updater_lock_fd_ >= 0) ::close(updater_lock_fd_);
}

bool HandOverObjects::claim_updater() {
    // A second claim in the same process reuses the descriptor it already holds instead of locking
    // again.
    if (updater_lock_fd_ >= 0) return true;
    const int fd =
        ::open(updater_lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // This blocks until an earlier updater's exclusive lock is gone. A signal only retries; any
    // other error closes the file and gives up.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return false;
        }
    }
    updater_lock_fd_ = fd;
    return true;
}

void HandOverObjects::reset_stale_stop_request() {
    const int fd =
        ::open(updater_lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    // Shared among starting hosts, held while the events are reset, so an updater that
    // starts now sets its request after this, not before.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        // This is reached only when the non-blocking shared lock was granted, that is, while no
        // updater holds the exclusive one. The reset also runs under the mutex that serialises
        // appends to update.cmd.
        platform::ipc::RobustLock lock(cmd_file);
        if (stop_client.is_set() || stop_server.is_set()) {
            stop_client.reset();
            stop_server.reset();
        }
    }
    ::close(fd);
}

// The caller must hold the command-file mutex; live_hosts() and reinitialise_if_none_alive() take
// it first.
int HandOverObjects::live_hosts_locked() {
    int live = 0;
    for (const auto& h : running()->hosts) {
        if (h.pid <= 0) continue;
        const auto started = platform::ipc::process_start_time(h.pid);
        // A slot counts only if its pid still runs with the recorded start time, so a pid reused
        // by another process is not counted.
        if (started && *started == h.start_time) ++live;
    }
    return live;
}

int HandOverObjects::live_hosts() {
    platform::ipc::RobustLock lock(cmd_file);
    return live_hosts_locked();
}

void HandOverObjects::reinitialise_if_none_alive() {
    platform::ipc::RobustLock lock(cmd_file);
    if (live_hosts_locked() > 0) return;
    // Left over from hosts and updaters that are gone: start afresh.
    platform::ipc::interlocked_write(&running()->count, 0);
    for (auto& h : running()->hosts) h = {};
    stop_client.reset();
    stop_server.reset();
}

void HandOverObjects::add_host(int pid) {
    platform::ipc::RobustLock lock(cmd_file);
    const auto started = platform::ipc::process_start_time(pid);
    // A pid whose start time cannot be read is not recorded at all.
    if (!started) return;
    RunningHosts::Host* free_slot = nullptr;
    for (auto& h : running()->hosts) {
        // A slot of a host that is gone is free again.
        const bool gone = h.pid <= 0 || platform::ipc::process_start_time(h.pid) != h.start_time;
        // The first free slot is taken; the rest of the scan changes nothing.
        if (gone && !free_slot) free_slot = &h;
    }
    // When all 256 slots hold live hosts, the pid is not recorded. The count field is never
    // changed here; callers set it themselves.
    if (free_slot) *free_slot = {pid, 0, *started};
}

void HandOverObjects::remove_host(int pid) {
    platform::ipc::RobustLock lock(cmd_file);
    // Every slot with this pid is cleared, duplicates included.
    for (auto& h : running()->hosts)
        if (h.pid == pid) h = {};
}

std::string restart_line(const std::string& program_path) {
    if (program_path.find_first_of("\r\n") != std::string::npos) return {};
    return "start " + program_path + "\r\n";
}

bool append_line(const std::filesystem::path& folder, const std::string& line) {
    const std::filesystem::path file = folder / kUpdateFile;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    // No sharing while we write.
    ::flock(fd, LOCK_EX);
    const ssize_t written = ::write(fd, line.data(), line.size());
    // errno is saved across close(), so the caller sees the write's error rather than one from
    // closing.
    const int error = errno;
    ::close(fd);
    errno = error;
    // A short write counts as failure even though some bytes were appended.
    return written == static_cast<ssize_t>(line.size());
}

}  // namespace host
