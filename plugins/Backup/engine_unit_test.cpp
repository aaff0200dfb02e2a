/*
 * Writes unit files into a per-process temporary folder and checks that only an exact ExecStart
 * line for the given program folder yields a start command.
 */
#include "plugins/Backup/engine_unit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace backup {
namespace {

namespace fs = std::filesystem;

TEST(EngineUnit, OnlyTheUnitThatRunsThisEngineStartsIt) {
    const fs::path folder =
        fs::temp_directory_path() / ("engine-unit-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path unit = folder / "quorvex-engine.service";
    struct row {
        const char* name;
        const char* exec_start;  // nullptr: no unit file
        bool starts_through_unit;
    };
    const row rows[] = {
        {"installed here", "ExecStart=/opt/quorvex/bin/CDP/FilePathSrv.exe", true},
        {"another installation", "ExecStart=/opt/other/bin/CDP/FilePathSrv.exe", false},
        {"detaching engine", "ExecStart=/opt/quorvex/bin/CDP/FilePathSrv.exe -d", false},
        {"no unit", nullptr, false},
    };
    // Without systemctl every row must give an empty command, so the test holds on hosts with no
    // service manager.
    const bool have_systemctl = fs::exists("/usr/bin/systemctl") || fs::exists("/bin/systemctl");
    for (const row& r : rows) {
        // Removed before each row, so the no-unit row really reads a missing file and earlier rows
        // leave nothing behind.
        fs::remove(unit);
        if (r.exec_start)
            std::ofstream(unit) << "[Service]\nType=exec\n"
                                << r.exec_start << "\nRestart=on-failure\n";
        const auto command = engine_unit_start_command("/opt/quorvex/bin/", unit.string());
        // The "detaching engine" row shows that the ExecStart line must match whole: the extra -d
        // makes it a different command.
        if (r.starts_through_unit && have_systemctl) {
            ASSERT_EQ(command.size(), 4u) << r.name;
            EXPECT_EQ(fs::path(command[0]).filename(), "systemctl") << r.name;
            EXPECT_EQ(std::vector<std::string>(command.begin() + 1, command.end()),
                      (std::vector<std::string>{"--user", "start", "quorvex-engine.service"}))
                << r.name;
        } else {
            EXPECT_TRUE(command.empty()) << r.name;
        }
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace backup
