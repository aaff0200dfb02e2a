/*
 * Sets up end-to-end tests of the agent's file members. SetUp starts the engine process from the
 * base fixture and points QUORVEX_HOME at the test's home. It then registers libcommunicator.so
 * with regsvr and stores the engine's token under the Filepath key with reg, and TearDown puts the
 * previous QUORVEX_HOME back. agent puts the object name in front of a call list for autocall, and
 * agent_with_pools first sets the remote pool location. in_pool maps a data file name to its place
 * inside a pool.
 */
#pragma once
// The file members end to end: the engine stand-in runs in the test's own QUORVEX_HOME,
// and the agent is called through autocall, as a script caller calls it.
#include <cstdlib>
#include <string>
#include <vector>

#include "backupengine/engine_fixture.h"
#include "platform/process/process.h"
#include "platform/process/testing/run_program.h"

namespace agent_testing {

namespace fs = std::filesystem;
using platform::process::testing::ProgramOutcome;

class AgentFilesEngineTest : public backupengine::testing::EngineProcess {
  protected:
    void SetUp() override {
        EngineProcess::SetUp();
        // An unset QUORVEX_HOME is remembered as an empty string, and TearDown sets that empty
        // string back.
        previous_home_ = std::getenv("QUORVEX_HOME") ? std::getenv("QUORVEX_HOME") : "";
        setenv("QUORVEX_HOME", home_.c_str(), 1);
        // This runs after QUORVEX_HOME is changed, so regsvr, a child process, sees the test's
        // home when it registers the library.
        ASSERT_EQ(tool("regsvr", {(bin() / "libcommunicator.so").string()}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(start_engine());
        const ProgramOutcome token =
            tool("reg", {"add", "HKCU\\Software\\Backup\\RoduvuVez\\Filepath", "/v", "TokenNumber",
                         "/d", token_});
        ASSERT_EQ(token.exit_code, 0) << token.err;
    }
    void TearDown() override {
        EngineProcess::TearDown();
        // The base teardown runs first and the variable is restored last, the reverse of SetUp's
        // order.
        setenv("QUORVEX_HOME", previous_home_.c_str(), 1);
    }

    static fs::path bin() { return fs::path(platform::process::program_folder()); }
    static ProgramOutcome tool(const std::string& name, const std::vector<std::string>& args) {
        return platform::process::testing::run_program(bin() / name, args);
    }
    ProgramOutcome agent(std::vector<std::string> calls) {
        calls.insert(calls.begin(), "Communicator.Agent");
        return tool("autocall", calls);
    }
    // Every call after making both pools known to the object.
    ProgramOutcome agent_with_pools(const std::vector<std::string>& calls) {
        // A first call sets the remote pool with "Daily", and "--" separates it from the caller's
        // calls, which follow unchanged.
        std::vector<std::string> all = {"Configuration.SetRemoteBackupLocation",
                                        remote_pool_.string(), "Daily", "--"};
        all.insert(all.end(), calls.begin(), calls.end());
        return agent(all);
    }

    fs::path in_pool(const fs::path& pool, const std::string& name) const {
        // relative_path drops the root, so with data_ at /tmp/x/data and name "f" the result is
        // pool/tmp/x/data/f.
        return pool / data_.relative_path() / name;
    }

    std::string previous_home_;
};

}  // namespace agent_testing
