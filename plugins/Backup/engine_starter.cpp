#include "plugins/Backup/engine_starter.h"

#include <chrono>
#include <thread>

#include "platform/process/process.h"
#include "plugins/Backup/engine_unit.h"

namespace backup {

bool engine_running() { return platform::process::is_running(kEngineProcessName); }

namespace {

bool comes_up() {
    for (int i = 0; i < 100; ++i) {
        if (engine_running()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

std::optional<std::string> start_engine(const std::string& program_folder) {
    std::error_code error;
    // Installed: through the user unit. Without a user service manager it does not come
    // up that way and is started below, as in a checkout.
    const std::vector<std::string> unit = engine_unit_start_command(program_folder);
    if (!unit.empty() && platform::process::spawn(unit, error) && comes_up()) return std::nullopt;
    const std::string program = program_folder + "CDP/" + kEngineProcessName;
    // "-d" detaches: the engine leaves this process's session and returns once it serves.
    if (!platform::process::spawn({program, "-d"}, error)) return program + ": " + error.message();
    if (comes_up()) return std::nullopt;
    return "it did not come up; see its log below the data folder";
}

}  // namespace backup
