// FilePathSrv.exe: the backup engine. "-d" detaches from the terminal; the parent
// returns once the engine listens (0) or could not start (1).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "backupengine/backup_engine.h"
#include "backupengine/command_endpoint.h"
#include "backupengine/token_file.h"
#include "platform/shell/shell.h"

namespace {

constexpr int engine_port = 9003;

void report(int ready_fd, bool ok, const std::string& message) {
    if (!message.empty()) std::fprintf(stderr, "FilePathSrv.exe: %s\n", message.c_str());
    if (ready_fd < 0) return;
    std::string text = (ok ? "O" : "E") + message;
    [[maybe_unused]] auto ignored = ::write(ready_fd, text.data(), text.size());
    ::close(ready_fd);
}

int run(int ready_fd, bool detached) {
    // Signals are taken by one thread; every other thread starts with them blocked.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    backupengine::engine_locations where{platform::shell::quorvex_home() / "engine"};
    std::error_code error;
    std::filesystem::create_directories(where.state, error);
    if (error) {
        report(ready_fd, false, "cannot create " + where.state.string() + ": " + error.message());
        return 1;
    }
    if (detached) {
        int log = ::open((where.state / "engine.log").c_str(),
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (log >= 0) {
            ::dup2(log, STDERR_FILENO);
            ::close(log);
        }
    }
    std::string token = backupengine::make_access_token();
    std::unique_ptr<backupengine::backup_engine> engine;
    backupengine::command_endpoint endpoint(
        token, [&engine](const std::string& text) { return engine->execute(text); });
    std::string bind_error;
    if (!endpoint.bind(engine_port, bind_error)) {
        report(ready_fd, false, bind_error);
        return 1;
    }
    try {
        engine = std::make_unique<backupengine::backup_engine>(where);
        backupengine::write_token_file(platform::shell::common_app_data(), token, engine_port);
        engine->start();
    } catch (const std::exception& failure) {
        report(ready_fd, false, failure.what());
        return 1;
    }
    report(ready_fd, true, "");

    std::thread signal_waiter([&] {
        int received = 0;
        sigwait(&stop_signals, &received);
        // The engine first, so that commands waiting on it (synchronize wait=1, a
        // restore) end and the server can finish its requests.
        engine->stop();
        endpoint.stop();
    });
    endpoint.serve();
    // serve() also ends on its own failure; wake the waiter so it can be joined.
    ::kill(::getpid(), SIGTERM);
    signal_waiter.join();
    engine->stop();
    return 0;
}

int detach_and_run() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        std::perror("FilePathSrv.exe: pipe");
        return 1;
    }
    pid_t child = ::fork();
    if (child < 0) {
        std::perror("FilePathSrv.exe: fork");
        return 1;
    }
    if (child > 0) {
        ::close(ready[1]);
        std::string answer;
        char buffer[512];
        for (ssize_t n; (n = ::read(ready[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        if (!answer.empty() && answer[0] == 'O') return 0;
        std::fprintf(stderr, "FilePathSrv.exe: %s\n",
                     answer.size() > 1 ? answer.c_str() + 1 : "the engine did not start");
        return 1;
    }
    ::close(ready[0]);
    ::setsid();
    if (::chdir("/") != 0) {
        // Staying in the start folder is harmless.
    }
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    return run(ready[1], true);
}

}  // namespace

int main(int argc, char** argv) {
    bool detach = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "-d") {
            detach = true;
        } else {
            std::fprintf(stderr, "usage: FilePathSrv.exe [-d]\n");
            return 2;
        }
    }
    return detach ? detach_and_run() : run(-1, false);
}
