// Starting and killing processes.
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/process/process.h"

extern char** environ;

namespace platform::process {
namespace {

// The reaping threads run code of the binary that holds this file. When that binary is
// a library that can be unloaded (an in-process server), it is kept loaded from its
// first child on, so that no thread is left running in unmapped code.
void keep_this_binary_loaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<const void*>(&keep_this_binary_loaded), &info) == 0 ||
            info.dli_fname == nullptr) {
            return;
        }
        // A reference that is never given back; NODELETE also outlives a dlclose of it.
        ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

// Waits for the child so that it never stays a zombie. A thread per child keeps
// SIGCHLD alone, which the hosting program may use for its own ends.
void reap_in_background(pid_t pid) {
    keep_this_binary_loaded();
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the child still runs; it stays a zombie once it ends.
    }
}

std::optional<int> fail(int code, std::error_code& error) {
    errno = code;
    error = std::error_code(code, std::system_category());
    return std::nullopt;
}

}  // namespace

std::optional<int> spawn(const std::vector<std::string>& argv, std::error_code& error) {
    error.clear();
    if (argv.empty() || argv[0].empty()) return fail(EINVAL, error);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // The child starts with no signal blocked and default dispositions, whatever the
    // caller set up for itself (an ignored SIGPIPE, say).
    posix_spawnattr_t attributes;
    if (const int rc = posix_spawnattr_init(&attributes); rc != 0) return fail(rc, error);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // A session of its own: the caller's terminal and its Ctrl-C do not reach the child.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    // Only standard input, output and error pass to the child: none of the caller's
    // files, sockets or pipes, whether or not they were opened close-on-exec.
    posix_spawn_file_actions_t files;
    if (const int rc = posix_spawn_file_actions_init(&files); rc != 0) {
        posix_spawnattr_destroy(&attributes);
        return fail(rc, error);
    }
    if (const int rc = posix_spawn_file_actions_addclosefrom_np(&files, 3); rc != 0) {
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
        return fail(rc, error);
    }

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0].c_str(), &files, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return fail(rc, error);
    reap_in_background(pid);
    return pid;
}

namespace {

// A pid <= 0 would make kill() signal a whole process group.
bool send_signal(int pid, int signal, std::error_code& error) {
    error.clear();
    if (pid <= 0) {
        fail(EINVAL, error);
        return false;
    }
    if (::kill(pid, signal) != 0) {
        error = std::error_code(errno, std::system_category());
        return false;
    }
    return true;
}

}  // namespace

bool terminate(int pid, std::error_code& error) { return send_signal(pid, SIGKILL, error); }

bool ask_to_end(int pid, std::error_code& error) { return send_signal(pid, SIGTERM, error); }

unsigned last_error() { return static_cast<unsigned>(errno); }

}  // namespace platform::process
