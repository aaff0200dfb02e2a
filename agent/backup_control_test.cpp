// Backup control against the scripted engine.
#include <gtest/gtest.h>

#include "agent/automation/agent.h"
#include "agent/engine/testing/log_capture.h"
#include "agent/testing/agent_engine_fixture.h"
#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"

namespace {

using Commands = std::vector<std::string>;

// Replies are set per test with script, and the command texts the agent sent are read back with
// commands.
class BackupControlTest : public agent_testing::agent_engine_test {};

TEST_F(BackupControlTest, EachMethodSendsExactlyItsElement) {
    // No replies are scripted, so every call succeeds and the test checks only the element each
    // method sends.
    script({});
    // The folder list passes through verbatim, "|" separators and an empty list included;
    // AbortQueue's argument becomes the priority attribute.
    const auto r = autocall({{"PerformInitialBackup"},
                             {"PerformInitialBackupForFolder", "/home/u/a|/home/u/b"},
                             {"PerformInitialBackupForFolder", ""},
                             {"PauseBackup"},
                             {"PauseRemoteBackup"},
                             {"ResumeRemoteBackup"},
                             {"AbortQueue", "3"},
                             {"HideTrayIcon"},
                             {"TestBackendServer"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The expected texts follow the calls one for one; PauseBackup sends a ReplicationThread
    // element, while the remote pause and resume differ only in activate.
    EXPECT_EQ(commands(),
              (Commands{R"(<synchronize wait="0"/>)",
                        R"(<synchronize list="/home/u/a|/home/u/b" wait="0"/>)",
                        R"(<synchronize list="" wait="0"/>)",
                        R"(<ReplicationThread priority="5" throttle.kbs="0"/>)",
                        R"(<pause activate="1"/>)", R"(<pause activate="0"/>)",
                        R"(<thread-status command="abort" priority="3"/>)",
                        R"(<tray-config disable-launch="1" hide-menu="1" hide-icon="1"/>)",
                        "<test-target/>"}));
}

TEST_F(BackupControlTest, FailuresThatReachTheMethods) {
    const std::string busy = R"(<error result="5101" msg="busy"/>)";
    struct Case {
        const char* method;
        std::vector<std::pair<std::size_t, std::string>> replies;
        const char* error;  // null: success
    };
    // Each pair places a reply at an exchange number: PauseBackup gets the busy reply at four of
    // them, the others at 0 only. An error after a target element still fails TestBackendServer,
    // and the last case, with no error, must succeed.
    const Case cases[] = {
        {"PauseBackup", {{0, busy}, {1, busy}, {2, busy}, {3, busy}}, "5101:busy"},
        {"HideTrayIcon", {{0, R"(<error result="5105" msg="no tray"/>)"}}, "5105:no tray"},
        {"AbortQueue",
         {{0, R"(<error result="5102" msg="unknown queue"/>)"}},
         "5102:unknown queue"},
        {"TestBackendServer",
         {{0,
           R"(<target/><error result="5110" msg="credentials: the server refused the user name or password for sftp://h/p: ssh: unable to authenticate"/>)"}},
         "5110:credentials: the server refused the user name or password for sftp://h/p: ssh: "
         "unable to authenticate"},
        {"TestBackendServer", {{0, R"(<target name="srv"/>)"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // script is called for each case with that case's own replies.
        script(c.replies);
        // AbortQueue alone takes an argument here.
        const auto r = std::string(c.method) == "AbortQueue" ? autocall({{c.method, "7"}})
                                                             : autocall({{c.method}});
        if (c.error == nullptr) {
            EXPECT_EQ(r.exit_code, 0) << r.err;
        } else {
            EXPECT_EQ(r.exit_code, 1);
            // A failed call ends with exit code 1 and E_FAIL, with the engine's result and message
            // joined by a colon, e.g. 5101 and busy give "5101:busy".
            EXPECT_EQ(r.err, std::string("error 0x80004005: ") + c.error + "\n");
        }
    }
}

// With no engine each method fails with the same text, the message CHTTPHandler::PostCommand gives
// when the engine process is not running.
TEST_F(BackupControlTest, WithoutAnEngineEveryMethodFails) {
    fresh_script();  // no engine runs
    for (const std::vector<std::string>& call :
         std::vector<std::vector<std::string>>{{"PerformInitialBackup"},
                                               {"PerformInitialBackupForFolder", "/a"},
                                               {"PauseBackup"},
                                               {"PauseRemoteBackup"},
                                               {"ResumeRemoteBackup"},
                                               {"AbortQueue", "1"},
                                               {"HideTrayIcon"},
                                               {"TestBackendServer"}}) {
        const auto r = autocall({call});
        // Streaming call[0] names the failing method in the test output.
        EXPECT_EQ(r.exit_code, 1) << call[0];
        EXPECT_EQ(r.err, "error 0x80004005: The backup engine is not running\n") << call[0];
    }
}

TEST_F(BackupControlTest, InitialBackupLogsItsSteps) {
    const std::string busy = R"(<error result="5101" msg="busy"/>)";
    // No reply is scripted for exchange 0, so PerformInitialBackup succeeds; the busy replies
    // start at exchange 1, where the folder call begins.
    script({{1, busy}, {2, busy}, {3, busy}, {4, busy}});
    // Declared before the agent, so the apartment outlives it and is destroyed last.
    com::apartment apartment;
    com::com_ptr<IAgent> agent;
    ASSERT_EQ(com::server::create_object<CAgent>(agent), S_OK);
    bf::testing::log_capture log;
    EXPECT_EQ(agent->PerformInitialBackup(), S_OK);
    com::bstr list(u"/a");
    // Here the failure shows as the HRESULT itself, E_FAIL, rather than an exit code.
    EXPECT_EQ(agent->PerformInitialBackupForFolder(list.get()), E_FAIL);
    std::vector<std::string> lines;
    for (const auto& line : log.lines()) {
        // Only lines from the "Agent" log are kept, each as its level and message.
        if (line.file == "Agent") lines.push_back(line.level + " " + line.message);
    }
    // The folder call logs its own Starting and Failed lines, then the engine's error as a
    // separate ERROR line, and ends with the same "End: Perform Initial Backup" line as the first
    // call.
    EXPECT_EQ(lines, (Commands{"INFO Starting: Perform Initial Backup",
                               "INFO Successful: Perform Initial Backup",
                               "DEBUG End: Perform Initial Backup",
                               "DEBUG Starting::PerformInitialBackupForFolder",
                               "ERROR Failed::PerformInitialBackupForFolder", "ERROR 5101:busy",
                               "DEBUG End: Perform Initial Backup"}));
}

}  // namespace
