#pragma once
// An installed engine is kept by the user's service manager (the package's user unit):
// starting it through the unit leaves it in the manager's care, where a process started
// beside the unit would take the engine's port from it. A checkout run has no unit.
#include <string>
#include <vector>

namespace backup {

inline constexpr const char* kEngineUnitFile = "/usr/lib/systemd/user/quorvex-engine.service";

// The command line that starts the engine of `program_folder` (ending in '/') through
// its user unit, or an empty one when the unit in `unit_file` does not run that engine
// or there is no systemctl.
std::vector<std::string> engine_unit_start_command(const std::string& program_folder,
                                                   const std::string& unit_file = kEngineUnitFile);

}  // namespace backup
