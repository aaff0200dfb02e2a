/*
 * Runs the configuration service as a child process for one test, inside a private temporary
 * folder whose home and runtime subfolders are exported through QUORVEX_HOME and XDG_RUNTIME_DIR.
 * The socket path comes from a hash of the root path, so any other program started on the same
 * root computes the same socket. start creates the server_process, while stop, kill and the
 * destructor drop it. kill_detached reaches a service that is no longer a child by matching the
 * lock on the socket's lock file in /proc/locks.
 */
#include "configservice/testing/running_service.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <stdexcept>

#include "platform/process/process.h"
#include "platform/rpc/rpc.h"
#include "platform/text/text.h"
#include "productmanager/prefix_hash.h"

namespace configservice::testing {

namespace fs = std::filesystem;

fs::path running_service::program() { return CONFIGSERVICE_PROGRAM; }

running_service::running_service(const fs::path& root) : root_(root) {
    std::string pattern = (fs::temp_directory_path() / "service_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    home_ = folder_ / "home";
    fs::create_directories(home_);
    fs::create_directories(folder_ / "runtime");
    ::setenv("QUORVEX_HOME", home_.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
    // The root field of the prefix hash of the root path, taken as UTF-16, is formatted into the
    // pipe name, which endpoint_socket turns into a socket path.
    const auto prefix = kelbrin::prefixes_of(platform::text::utf8_to_utf16(root.string())).root;
    socket_ = platform::rpc::endpoint_socket(platform::text::format(u"\\pipe\\quorvexconfig%d", prefix));
    // Runs last, because start needs socket_ and the environment to be set already.
    start();
}

running_service::~running_service() {
    // The process ends before its folder is removed. Removal errors are ignored, because a
    // destructor must not throw.
    process_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

void running_service::start() {
    process_ = std::make_unique<platform::rpc::testing::server_process>(
        program(), std::vector<std::string>{"--root", root_.string()}, socket_);
}

void running_service::stop() {
    // Without a process this only resets. On a nonzero result it throws before the reset.
    if (process_ && process_->stop() != 0) throw std::runtime_error("the service did not end well");
    process_.reset();
}

void running_service::kill() {
    if (process_) process_->kill();
    process_.reset();
}

void running_service::kill_detached() {
    struct stat lock {};
    // No lock file means no detached service holds this socket, so there is nothing to stop.
    if (::stat((socket_.string() + ".lock").c_str(), &lock) != 0) return;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string id, kind, mode, access, pid, file;
        // A /proc/locks line reads id, kind, mode, access, pid, then device and inode joined by
        // colons.
        fields >> id >> kind >> mode >> access >> pid >> file;
        // Only the part after the last colon is compared with the lock file's inode, so
        // "08:01:1234" gives "1234". When no colon is found, npos + 1 is 0 and the whole field is
        // compared.
        if (kind != "FLOCK" || file.substr(file.rfind(':') + 1) != std::to_string(lock.st_ino)) continue;
        std::error_code ignored;  // gone already: the wait below ends at once
        platform::process::ask_to_end(std::stoi(pid), ignored);
        // Waits at most 500 × 10 ms, that is 5 s, for the service to remove its socket.
        for (int i = 0; i < 500 && fs::exists(socket_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Only the first matching lock is acted on.
        return;
    }
}

}  // namespace configservice::testing
