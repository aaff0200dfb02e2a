#include "plugins/Backup/engine_starter.h"

#include <chrono>
#include <thread>

#include "platform/process/process.h"

namespace backup {

bool engine_running() { return platform::process::is_running(kEngineProcessName); }

std::optional<std::string> start_engine(const std::string& program_folder) {
    const std::string program = program_folder + "CDP/" + kEngineProcessName;
    std::error_code error;
    // "-d" detaches: the engine leaves this process's session and returns once it serves.
    if (!platform::process::spawn({program, "-d"}, error)) return program + ": " + error.message();
    for (int i = 0; i < 100; ++i) {
        if (engine_running()) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "it did not come up; see its log below the data folder";
}

}  // namespace backup
