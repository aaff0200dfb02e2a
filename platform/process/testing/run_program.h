#pragma once
// Runs a program of the build the way a user would, for tests of command-line tools.
#include <filesystem>
#include <string>
#include <vector>

namespace platform::process::testing {

struct ProgramOutcome {
    int exit_code = -1;  // -1 when it could not start or did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `args` and no shell, standard input empty, the caller's
// environment (so a test's QUORVEX_HOME reaches it), and collects both outputs.
ProgramOutcome run_program(const std::filesystem::path& program,
                           const std::vector<std::string>& args);

}  // namespace platform::process::testing
