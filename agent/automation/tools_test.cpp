// The command-line tools on the built library, each run as its own process in the
// test's home.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/automation/testing/communicator_fixture.h"
#include "platform/process/testing/run_program.h"

namespace {

using communicator_testing::bin_folder;

class ToolsTest : public platform::registry::testing::TempHomeTest {
  protected:
    using Outcome = platform::process::testing::ProgramOutcome;

    // QUORVEX_HOME reaches the child through the environment.
    Outcome run(const std::string& tool, const std::vector<std::string>& args) {
        // The program is looked up next to the test binary.
        return platform::process::testing::run_program(bin_folder() / tool, args);
    }

    std::string module() const { return communicator_testing::communicator_path().string(); }

    void register_module() {
        // The output and error text are printed only when registration fails.
        const auto r = run("regsvr", {module()});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    }

    // The search resumes one character after each match, so overlapping matches count. For
    // example, "aa" occurs twice in "aaa".
    static int count(const std::string& text, const std::string& part) {
        int n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

TEST_F(ToolsTest, RegsvrWritesOneSetOfEntriesAndRemovesThem) {
    // Registering twice must still leave a single set of entries, which the counts below check.
    register_module();
    register_module();

    const auto curver = run("reg", {"query", "HKCR\\Communicator.Agent\\CurVer"});
    ASSERT_EQ(curver.exit_code, 0) << curver.err;
    EXPECT_NE(curver.out.find("Communicator.Agent.1"), std::string::npos) << curver.out;

    const auto server = run(
        "reg", {"query", "HKCR\\CLSID\\{328FB7E6-341D-456B-811A-C4D8B4C575B4}\\InprocServer32"});
    ASSERT_EQ(server.exit_code, 0) << server.err;
    EXPECT_NE(server.out.find("libcommunicator.so"), std::string::npos) << server.out;
    EXPECT_NE(server.out.find("ThreadingModel"), std::string::npos) << server.out;
    EXPECT_NE(server.out.find("apartment"), std::string::npos) << server.out;

    const char* class_keys[] = {"HKCR\\CLSID\\{1B2D3CAB-65A7-43CD-93A8-4317AD915185}",
                                "HKCR\\CLSID\\{328FB7E6-341D-456B-811A-C4D8B4C575B4}",
                                "HKCR\\CLSID\\{37D68638-D3A6-440B-8FDA-DAA4A4A87A8D}"};
    for (const char* class_key : class_keys) {
        const auto entries = run("reg", {"query", class_key});
        ASSERT_EQ(entries.exit_code, 0) << class_key << entries.err;
        EXPECT_EQ(count(entries.out, "\\Programmable\n"), 1) << entries.out;
        EXPECT_EQ(count(entries.out, "\\InprocServer32\n"), 1) << entries.out;
        // The two REG_SZ values are the class key's default and AppID values. A second set would
        // double this count.
        EXPECT_EQ(count(entries.out, "REG_SZ"), 2) << entries.out;
    }
    // The fresh home holds only the three classes of the library.
    EXPECT_EQ(count(run("reg", {"query", "HKCR\\CLSID"}).out, "HKEY_CLASSES_ROOT\\CLSID\\{"), 3);

    const auto removed = run("regsvr", {"-u", module()});
    ASSERT_EQ(removed.exit_code, 0) << removed.out << removed.err;
    // The CLSID and AppID roots must survive unregistration, even though they are now empty.
    EXPECT_EQ(run("reg", {"query", "HKCR\\CLSID"}).exit_code, 0);
    EXPECT_EQ(run("reg", {"query", "HKCR\\AppID"}).exit_code, 0);
    for (const char* gone :
         {"HKCR\\Communicator.Agent", "HKCR\\Communicator.OSInfo.1", "HKCR\\Communicator.Config",
          "HKCR\\CLSID\\{328FB7E6-341D-456B-811A-C4D8B4C575B4}",
          "HKCR\\CLSID\\{1B2D3CAB-65A7-43CD-93A8-4317AD915185}",
          "HKCR\\CLSID\\{37D68638-D3A6-440B-8FDA-DAA4A4A87A8D}", "HKCR\\AppID\\Communicator.DLL",
          "HKCR\\AppID\\{5C6ADADA-1583-4DCB-8F14-4CF9F5BC048C}"}) {
        // A query of a removed key must fail. The list includes the versioned OSInfo ProgID and
        // both AppID keys.
        EXPECT_NE(run("reg", {"query", gone}).exit_code, 0) << gone;
    }
}

TEST_F(ToolsTest, DescribeListsEveryMemberWithDispidKindParametersAndHelp) {
    register_module();
    // The expected texts below are matched exactly as the type library spells them.
    const auto agent = run("autocall", {"--describe", "Communicator.Agent"});
    ASSERT_EQ(agent.exit_code, 0) << agent.err;
    for (const char* expected :
         {"GetLocalDirectoryListing", "method GetLocalDirectoryListing", "strDirectory",
          "GetScheduleThreadInformation", "RemoteNoOfVersion", "GetAllThreadInformation",
          "ppThredaInformation", "Gets the server address for remote backup ",
          "IStatistics Interface", "bstruseranme", "set_passwordfile_for_encryption",
          "UserLoginName", "GetLastEventLog", "_IAgentEvents"}) {
        EXPECT_NE(agent.out.find(expected), std::string::npos) << expected;
    }
    // The help text of EnableRemoteBackup is that of EnableScheduledBackup.
    EXPECT_EQ(count(agent.out, "\"method EnableScheduledBackup\""), 2) << agent.out;

    const auto os_info = run("autocall", {"--describe", "Communicator.OSInfo"});
    ASSERT_EQ(os_info.exit_code, 0) << os_info.err;
    EXPECT_NE(os_info.out.find("Revision"), std::string::npos);
    EXPECT_NE(os_info.out.find("property Name"), std::string::npos);

    const auto config = run("autocall", {"--describe", "Communicator.Config"});
    ASSERT_EQ(config.exit_code, 0) << config.err;
    // Both AudiSize0 and AuditSize1/AuditSize2 appear as the library spells them.
    for (const char* expected : {"AudiSize0", "AuditSize1", "AuditSize2", "property AudiSize0"}) {
        EXPECT_NE(config.out.find(expected), std::string::npos) << expected;
    }
}

TEST_F(ToolsTest, CallsThroughDispatch) {
    register_module();

    // Assignments before the first "--" set properties, and each name after a "--" is read back.
    // The expected output is abc followed by an empty line.
    const auto os_info =
        run("autocall", {"Communicator.OSInfo", "Name=abc", "--", "Name", "--", "Revision"});
    ASSERT_EQ(os_info.exit_code, 0) << os_info.err;
    EXPECT_NE(os_info.out.find("abc\n\n"), std::string::npos) << os_info.out;

    const auto config =
        run("autocall", {"Communicator.Config", "AuditSize1=100", "--", "AuditSize1"});
    EXPECT_EQ(config.exit_code, 0) << config.err;
    EXPECT_EQ(config.out.find("100"), std::string::npos) << config.out;

    // 0x80004001 is E_NOTIMPL. autocall exits with 1 and prints the failing HRESULT on its error
    // stream.
    const auto listing = run("autocall", {"Communicator.Agent", "GetLocalDirectoryListing", "x"});
    EXPECT_EQ(listing.exit_code, 1);
    EXPECT_NE(listing.err.find("0x80004001"), std::string::npos) << listing.err;
}

}  // namespace
