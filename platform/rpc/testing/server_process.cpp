/*
 * Starts a server program for tests and waits until its socket accepts a connection, then ends it
 * by asking it to end or with SIGKILL and reaps it; pid_ is -1 whenever no child is left to reap,
 * which keeps stop, kill and the destructor from waiting twice.
 */
#include "platform/rpc/testing/server_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/process/process.h"

extern char** environ;

namespace platform::rpc::testing {

// A listener accepts the connect; a socket file whose server is gone refuses it, and a path too
// long for an address counts as not answering.
bool answers(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket.native().size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socket.c_str(), socket.native().size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

server_process::server_process(const std::filesystem::path& program,
                               const std::vector<std::string>& args,
                               const std::filesystem::path& socket) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program must be a path; argv points into words, which
    // outlives the call.
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + program.string());
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polled every 5 ms; a child that already exited is reaped here with pid_ cleared, and past
    // ten seconds it is killed and reaped before the throw.
    while (!answers(socket)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error(program.string() + " ended before it served " + socket.string());
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill();
            throw std::runtime_error(program.string() + " does not answer on " + socket.string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

server_process::~server_process() {
    if (pid_ > 0) stop();
}

int server_process::wait() {
    int status = 0;
    // Retried when a signal interrupts the wait; a child ended by a signal gives -1.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int server_process::stop() {
    if (pid_ <= 0) return -1;
    std::error_code ignored;  // already ended: wait() still reaps it
    platform::process::ask_to_end(pid_, ignored);
    return wait();
}

void server_process::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait();
}

}  // namespace platform::rpc::testing
