/*
 * Decides whether the installed user unit runs this folder's engine and, if so, builds a systemctl
 * command that starts it.
 */
#include "plugins/Backup/engine_unit.h"

#include <filesystem>
#include <fstream>

namespace backup {

std::vector<std::string> engine_unit_start_command(const std::string& program_folder,
                                                   const std::string& unit_file) {
    std::ifstream unit(unit_file);
    const std::string runs_this_engine = "ExecStart=" + program_folder + "CDP/FilePathSrv.exe";
    bool ours = false;
    for (std::string line; std::getline(unit, line);) {
        // Whole-line match: an extra argument such as -d, or a missing file, leaves ours false.
        if (line == runs_this_engine) ours = true;
    }
    if (!ours) return {};
    for (const char* systemctl : {"/usr/bin/systemctl", "/bin/systemctl"}) {
        if (std::filesystem::exists(systemctl))
            return {systemctl, "--user", "start",
                    std::filesystem::path(unit_file).filename().string()};
    }
    return {};
}

}  // namespace backup
