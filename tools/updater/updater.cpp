// updater [--wait SECONDS] [FOLDER...]
// Sets stop-client, waits for stop-server (or until no counted host is alive), resets
// both events, then runs the "start <program>" lines of each FOLDER's update.cmd (its
// own folder by default) and removes the file.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/handover.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/process/process.h"

namespace {

std::unique_ptr<host::HandOverObjects> objects;

// Whatever way the updater ends, no stop request is left behind for later hosts.
void reset_events() {
    if (!objects) return;
    objects->stop_client.reset();
    objects->stop_server.reset();
}

void on_signal(int) {
    reset_events();  // plain stores: safe in a signal handler
    ::_exit(1);
}

int usage() {
    std::fprintf(stderr, "usage: updater [--wait SECONDS] [FOLDER...]\n");
    return 2;
}

// The programs of one update.cmd, or false when a line is not "start <absolute path>".
bool read_commands(const std::filesystem::path& file, std::vector<std::string>& programs) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (!line.starts_with("start /") || line.size() <= 7) {
            std::fprintf(stderr, "updater: %s line %d is not a start line: %s\n", file.c_str(),
                         number, line.c_str());
            return false;
        }
        programs.push_back(line.substr(6));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int wait_seconds = 60;
    std::vector<std::filesystem::path> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--wait") {
            if (i + 1 >= argc) return usage();
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end || value < 0 || value > 86400) return usage();
            wait_seconds = static_cast<int>(value);
        } else if (arg.starts_with("--")) {
            return usage();
        } else {
            folders.emplace_back(arg);
        }
    }
    if (folders.empty()) folders.emplace_back(platform::process::program_folder());

    try {
        objects = std::make_unique<host::HandOverObjects>(platform::ipc::user_runtime_folder());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "updater: %s\n", error.what());
        return 1;
    }
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, on_signal);
    // Hosts take a stop request for stale while no updater holds this.
    if (!objects->claim_updater()) {
        std::fprintf(stderr, "updater: cannot claim the updater's lock in %s\n",
                     platform::ipc::user_runtime_folder().c_str());
        return 1;
    }

    if (objects->live_hosts() > 0) {
        objects->stop_client.set();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
        // Hosts that were killed never answer: wait only while a counted host lives. After
        // stop-server the last ones are still ending: restart nothing before they are gone.
        for (;;) {
            if (objects->stop_server.wait_for(std::chrono::milliseconds(100)))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (objects->live_hosts() == 0) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                reset_events();
                std::fprintf(stderr, "updater: %d running host(s) did not stop within %d s\n",
                             objects->live_hosts(), wait_seconds);
                return 1;
            }
        }
    }
    reset_events();

    int result = 0;
    for (const auto& folder : folders) {
        const auto file = folder / host::kUpdateFile;
        if (!std::filesystem::exists(file)) continue;
        std::vector<std::string> programs;
        if (!read_commands(file, programs)) {
            std::fprintf(stderr, "updater: nothing of %s was run\n", file.c_str());
            result = 1;
            continue;
        }
        for (const auto& program : programs) {
            std::error_code error;
            if (!platform::process::spawn({program}, error)) {
                std::fprintf(stderr, "updater: cannot start %s: %s\n", program.c_str(),
                             error.message().c_str());
                result = 1;
            }
        }
        std::filesystem::remove(file);
    }
    return result;
}
