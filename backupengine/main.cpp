// FilePathSrv.exe: the backup engine. "-d" detaches from the terminal; the parent
// returns once the engine listens (0) or could not start (1).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "backupengine/backup_engine.h"
#include "backupengine/command_endpoint.h"
#include "backupengine/diagnostic_log.h"
#include "backupengine/token_file.h"
#include "platform/process/detach.h"
#include "platform/shell/shell.h"

namespace {

constexpr int engine_port = 9003;
// engine.log is moved aside to engine.log.1 past this size.
constexpr std::int64_t engine_log_limit = std::int64_t{8} << 20;

void report(platform::process::start_report& start, bool ok, const std::string& message) {
    if (!message.empty()) std::fprintf(stderr, "FilePathSrv.exe: %s\n", message.c_str());
    start.send(ok ? 0 : 1, message);
}

int run(platform::process::start_report& start) {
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
        report(start, false, "cannot create " + where.state.string() + ": " + error.message());
        return 1;
    }
    start.log_to(where.state / "engine.log");
    if (start.detached())
        backupengine::rotate_diagnostics(where.state / "engine.log", engine_log_limit);
    std::string token = backupengine::make_access_token();
    std::unique_ptr<backupengine::backup_engine> engine;
    backupengine::command_endpoint endpoint(
        token, [&engine](const std::string& text) { return engine->execute(text); });
    std::string bind_error;
    if (!endpoint.bind(engine_port, bind_error)) {
        report(start, false, bind_error);
        return 1;
    }
    try {
        engine = std::make_unique<backupengine::backup_engine>(where);
        backupengine::write_token_file(platform::shell::common_app_data(), token, engine_port);
        engine->start();
    } catch (const std::exception& failure) {
        report(start, false, failure.what());
        return 1;
    }
    report(start, true, "");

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
    if (detach) return platform::process::run_detached("FilePathSrv.exe", run);
    platform::process::start_report nobody_waits;
    return run(nobody_waits);
}
