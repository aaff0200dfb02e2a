// configservice [-d] [--root DIR]: serves the configuration interface for one
// installation (its own program folder, or DIR) on the socket named by that
// installation's root prefix. "-d" detaches once the socket listens; the parent
// returns 0 then, 3 when a service already serves that socket, 1 on other failures.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "configaccess/shared_config.h"
#include "configservice/config_service.h"
#include "configservice/dispatch.h"
#include "configservice/rpc_procedures.h"
#include "platform/process/process.h"
#include "platform/rpc/rpc.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "productmanager/prefix_hash.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitAlreadyServed = 3;

// A stop signal may come before the server exists; it is kept and honoured then.
std::atomic<platform::rpc::server*> g_server{nullptr};
volatile sig_atomic_t g_stop_requested = 0;

void log_line(const std::string& text) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(stderr, "%s configservice: %s\n", stamp, text.c_str());
    std::fflush(stderr);
}

void on_stop_signal(int) {
    g_stop_requested = 1;
    if (platform::rpc::server* server = g_server.load()) server->stop();
}

void catch_stop_signals() {
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGINT, &stop, nullptr);
}

// Tells a waiting parent how the start went: "O" or "E<code><message>".
void report(int ready_fd, int code, const std::string& message) {
    if (!message.empty()) log_line(message);
    if (ready_fd < 0) return;
    const std::string text = code == 0 ? std::string("O") : "E" + std::to_string(code) + message;
    [[maybe_unused]] auto ignored = ::write(ready_fd, text.data(), text.size());
    ::close(ready_fd);
}

struct options {
    bool detach = false;
    fs::path root;
};

int run(const options& given, int ready_fd) {
    catch_stop_signals();
    const auto prefixes = kelbrin::prefixes_of(platform::text::utf8_to_utf16(given.root.string()));
    const fs::path data = platform::shell::common_app_data() / "config" / std::to_string(prefixes.root);
    std::error_code error;
    fs::create_directories(data, error);
    if (error) {
        report(ready_fd, kExitFailure, "cannot create " + data.string() + ": " + error.message());
        return kExitFailure;
    }
    if (ready_fd >= 0) {
        const int log = ::open((data / "configservice.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (log >= 0) {
            ::dup2(log, STDERR_FILENO);
            ::close(log);
        }
    }
    try {
        const fs::path socket = platform::rpc::endpoint_socket(
            platform::text::format(u"\\pipe\\quorvexconfig%d", static_cast<int>(prefixes.root)));
        // Defaults are read before the socket exists, so no caller sees them missing.
        configservice::config_service service(given.root, data, SHARED_CONFIG_MAX_FILE_BYTES, log_line);
        std::unique_ptr<platform::rpc::server> server;
        try {
            server = std::make_unique<platform::rpc::server>(socket);
        } catch (const platform::rpc::rpc_error& busy) {
            if (busy.status() != platform::rpc::rpc_status::endpoint_in_use) throw;
            report(ready_fd, kExitAlreadyServed,
                   "a configuration service already serves " + socket.string() + " (root prefix " +
                       std::to_string(prefixes.root) + "); this one does not start");
            return kExitAlreadyServed;
        }
        configservice::serve_procedures_from(&service);
        server->add_program(SHARED_CONFIG_PROGRAM, SHARED_CONFIG_VERSION, configservice::dispatch_config);
        server->add_program(SHARED_CONFIG_PROGRAM, SHARED_CONFIG_PING_VERSION, configservice::dispatch_ping);

        g_server = server.get();
        if (g_stop_requested) server->stop();
        report(ready_fd, 0, "");
        log_line("serving " + given.root.string() + " on " + socket.string());
        server->serve();
        g_server = nullptr;
        log_line("stopped");
        return 0;
    } catch (const std::exception& failure) {
        g_server = nullptr;
        report(ready_fd, kExitFailure, failure.what());
        return kExitFailure;
    }
}

int detach_and_run(const options& given) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        std::perror("configservice: pipe");
        return kExitFailure;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("configservice: fork");
        return kExitFailure;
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
        if (answer == "O") return 0;
        if (answer.size() < 2 || answer[0] != 'E') {
            std::fprintf(stderr, "configservice: the service did not start\n");
            return kExitFailure;
        }
        std::fprintf(stderr, "configservice: %s\n", answer.c_str() + 2);
        return answer[1] - '0';
    }
    ::close(ready[0]);
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    return run(given, ready[1]);
}

}  // namespace

int main(int argc, char** argv) {
    options given;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-d") {
            given.detach = true;
        } else if (argument == "--root" && i + 1 < argc) {
            given.root = argv[++i];
        } else {
            std::fprintf(stderr, "usage: configservice [-d] [--root DIR]\n");
            return kExitUsage;
        }
    }
    if (given.root.empty()) {
        std::string folder = platform::process::program_folder();
        if (!folder.empty()) folder.pop_back();  // the folder itself, as the product manager names it
        given.root = folder;
    } else {
        std::error_code error;
        if (!fs::is_directory(given.root, error)) {
            std::fprintf(stderr, "configservice: %s: no such folder\n", given.root.c_str());
            return kExitUsage;
        }
    }
    return given.detach ? detach_and_run(given) : run(given, -1);
}
