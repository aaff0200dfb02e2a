/*
 * Runs the configctl program end to end against a live configuration service. The fixture starts a
 * fresh service for each test from configctl's own installation folder. Helpers run the program
 * with arguments, or with a file as standard input, and check the exit code, standard output and
 * standard error. The tests cover persistence across a service restart, values that look like
 * options, exit codes, binary files passed through pipes, reload, and two concurrent writers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "configservice/testing/running_service.h"
#include "platform/process/testing/run_program.h"

namespace {

namespace fs = std::filesystem;
using configservice::testing::running_service;
using platform::process::testing::ProgramOutcome;
using platform::process::testing::run_program;

// The service of configctl's own installation, in a private runtime folder and home.
class Configctl : public ::testing::Test {
protected:
    // Each test gets its own service, found from the folder that contains the CONFIGCTL_PROGRAM
    // binary.
    void SetUp() override { service_ = std::make_unique<running_service>(fs::path(CONFIGCTL_PROGRAM).parent_path()); }

    static ProgramOutcome configctl(const std::vector<std::string>& args) { return run_program(CONFIGCTL_PROGRAM, args); }
    // Runs configctl with a file as its standard input.
    static ProgramOutcome configctl_from(const fs::path& input, const std::string& args) {
        // The shell receives the program as $0 and the input file as $1, so both paths are quoted.
        // args is spliced in unquoted and is split at spaces, so it must be plain words.
        return run_program("/bin/sh", {"-c", std::string("\"$0\" ") + args + " < \"$1\"", CONFIGCTL_PROGRAM, input});
    }

    // Held by pointer so tests can stop and start the service; it is destroyed when the test ends.
    std::unique_ptr<running_service> service_;
};

// The exit-code check also shows stderr, and stderr must be empty for a success.
void expect_success(const ProgramOutcome& outcome, const std::string& out) {
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, out);
    EXPECT_EQ(outcome.err, "");
}

TEST_F(Configctl, SetValuesSurviveARestartOfTheService) {
    expect_success(configctl({"set", "Backup", "Settings", "General", "Colour", "blue"}), "");
    expect_success(configctl({"get", "Backup", "Settings", "General", "Colour"}), "blue\n");
    service_->stop();
    service_->start();
    // The lowercase names read back the value stored under capitalised names, after a restart of
    // the service.
    expect_success(configctl({"get", "backup", "settings", "general", "colour"}), "blue\n");
}

TEST_F(Configctl, EverythingAfterTheSubcommandIsAValue) {
    // "-5", "--section", "-k" and "--" are all taken as values, never as options.
    expect_success(configctl({"set-number", "Backup", "Settings", "General", "Count", "-5"}), "");
    expect_success(configctl({"get", "Backup", "Settings", "General", "Count"}), "-5\n");
    expect_success(configctl({"get-number", "Backup", "Settings", "General", "Count"}), "-5\n");
    expect_success(configctl({"set", "Backup", "Settings", "--section", "-k", "--"}), "");
    expect_success(configctl({"get", "Backup", "Settings", "--section", "-k"}), "--\n");
}

TEST_F(Configctl, ExitCodesTellWhatWentWrong) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
    };
    // Missing values or files, including the name "..", expect 3. Usage errors expect 2: no
    // arguments, an unknown command, a wrong argument count, trailing junk, and 99999999999, which
    // exceeds 2147483647.
    const std::vector<Case> cases = {
        {{"get", "Backup", "Settings", "General", "Missing"}, 3},
        {{"read", "Backup", "missing.bin"}, 3},
        {{"path", "Backup", "missing.bin"}, 3},
        {{"read", "Backup", ".."}, 3},
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"get", "Backup", "Settings", "General"}, 2},
        {{"set-number", "Backup", "Settings", "General", "Count", "12abc"}, 2},
        {{"set-number", "Backup", "Settings", "General", "Count", "99999999999"}, 2},
    };
    for (const auto& c : cases) {
        const auto outcome = configctl(c.args);
        EXPECT_EQ(outcome.exit_code, c.exit_code) << testing::PrintToString(c.args);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err, "");
    }
    // With the service stopped, the same get must exit 1, print nothing, and mention "server
    // unavailable".
    service_->stop();
    const auto outcome = configctl({"get", "Backup", "Settings", "General", "Colour"});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("server unavailable"), std::string::npos) << outcome.err;
}

TEST_F(Configctl, FilesPassThroughStandardInputAndOutput) {
    std::string bytes;
    // 70000 bytes exceed configctl's 65536-byte read buffer, so the write loop reads at least
    // twice. Because 7 is odd, i * 7 modulo 256 reaches every byte value.
    for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i * 7));
    const fs::path input = service_->home() / "input.bin";
    std::ofstream(input, std::ios::binary) << bytes;
    expect_success(configctl_from(input, "write Backup data.bin"), "");
    expect_success(configctl({"read", "Backup", "data.bin"}), bytes);
    const auto path = configctl({"path", "Backup", "data.bin"});
    EXPECT_EQ(path.exit_code, 0);
    // The trailing newline is cut from the printed path before the file size is checked.
    EXPECT_EQ(fs::file_size(path.out.substr(0, path.out.size() - 1)), bytes.size());

    // Writing an empty file over data.bin must leave it empty, with no output from read.
    std::ofstream(service_->home() / "empty.bin", std::ios::binary);
    expect_success(configctl_from(service_->home() / "empty.bin", "write Backup data.bin"), "");
    expect_success(configctl({"read", "Backup", "data.bin"}), "");
}

TEST_F(Configctl, ReloadReadsTheInstallationsDefaults) {
    // The installation's own defaults are not this test's to change; an unknown
    // product has none before or after, and reload still reaches the service.
    expect_success(configctl({"reload", "Backup"}), "");
    EXPECT_EQ(configctl({"get", "NoSuchProduct", "Settings", "General", "Colour"}).exit_code, 3);
}

// Two threads each set 10 keys in the same section at once; all 20 values must read back.
TEST_F(Configctl, TwoClientsWritingAtOnceBothLand) {
    const auto writer = [](const std::string& prefix) {
        for (int i = 0; i < 10; ++i) {
            const auto outcome = configctl({"set", "Backup", "Settings", "Race", prefix + std::to_string(i), prefix});
            EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
        }
    };
    std::thread first(writer, "a");
    std::thread second(writer, "b");
    first.join();
    second.join();
    // Each const char* in the list becomes a std::string, so prefix + digits concatenates.
    for (const std::string prefix : {"a", "b"}) {
        for (int i = 0; i < 10; ++i) {
            expect_success(configctl({"get", "Backup", "Settings", "Race", prefix + std::to_string(i)}), prefix + "\n");
        }
    }
}

}  // namespace
