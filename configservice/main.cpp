// configservice [-d] [--root DIR]: serves the configuration interface for one
// installation (its own program folder, or DIR) on the socket named by that
// installation's root prefix. "-d" detaches once the socket listens; the parent
// returns 0 then, 3 when a service already serves that socket, 1 on other failures.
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
#include "platform/process/detach.h"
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

void report(platform::process::start_report& start, int code, const std::string& message) {
    if (!message.empty()) log_line(message);
    start.send(code, message);
}

// A file of the largest size and its two names fit in one request.
platform::rpc::server_limits request_limits() {
    platform::rpc::server_limits limits;
    limits.max_record_bytes = SHARED_CONFIG_MAX_FILE_BYTES + (1u << 20);
    return limits;
}

struct options {
    bool detach = false;
    fs::path root;
};

int run(const options& given, platform::process::start_report& start) {
    catch_stop_signals();
    const auto prefixes = kelbrin::prefixes_of(platform::text::utf8_to_utf16(given.root.string()));
    const fs::path data = platform::shell::common_app_data() / "config" / std::to_string(prefixes.root);
    std::error_code error;
    fs::create_directories(data, error);
    if (error) {
        report(start, kExitFailure, "cannot create " + data.string() + ": " + error.message());
        return kExitFailure;
    }
    start.log_to(data / "configservice.log");
    try {
        const fs::path socket = platform::rpc::endpoint_socket(
            platform::text::format(u"\\pipe\\quorvexconfig%d", static_cast<int>(prefixes.root)));
        // Defaults are read before the socket exists, so no caller sees them missing.
        configservice::config_service service(given.root, data, SHARED_CONFIG_MAX_FILE_BYTES, log_line);
        std::unique_ptr<platform::rpc::server> server;
        try {
            server = std::make_unique<platform::rpc::server>(socket, request_limits());
        } catch (const platform::rpc::rpc_error& busy) {
            if (busy.status() != platform::rpc::rpc_status::endpoint_in_use) throw;
            report(start, kExitAlreadyServed,
                   "a configuration service already serves " + socket.string() + " (root prefix " +
                       std::to_string(prefixes.root) + "); this one does not start");
            return kExitAlreadyServed;
        }
        configservice::serve_procedures_from(&service);
        server->add_program(SHARED_CONFIG_PROGRAM, SHARED_CONFIG_VERSION, configservice::dispatch_config);
        server->add_program(SHARED_CONFIG_PROGRAM, SHARED_CONFIG_PING_VERSION, configservice::dispatch_ping);

        g_server = server.get();
        if (g_stop_requested) server->stop();
        report(start, 0, "");
        log_line("serving " + given.root.string() + " on " + socket.string());
        server->serve();
        g_server = nullptr;
        log_line("stopped");
        return 0;
    } catch (const std::exception& failure) {
        g_server = nullptr;
        report(start, kExitFailure, failure.what());
        return kExitFailure;
    }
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
        // The detached service runs in the root folder; the installation is named in full.
        given.root = fs::absolute(given.root, error);
    }
    if (given.detach)
        return platform::process::run_detached(
            "configservice", [&](platform::process::start_report& start) { return run(given, start); });
    platform::process::start_report nobody_waits;
    return run(given, nobody_waits);
}
