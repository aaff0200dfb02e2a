/*
 * Tests regsvr::run against a test COM server module, each test in a fresh store from
 * TempHomeTest, checking exit codes, the single output line and the CLSID key the module writes or
 * removes. One test also runs the built program through the shell to check its exit status.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/com/testing/test_server.h"
#include "platform/com/types.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/registry/testing/temp_home.h"
#include "tools/regsvr/regsvr_command.h"

namespace {

namespace reg = platform::registry;

// The test server module is expected next to the test executable.
std::string server_path() {
    return (platform::process::executable_path().parent_path() / com_test::server_file_name).string();
}

// Registration shows as the Counter class's CLSID key existing under classes_root.
bool counter_registered() {
    reg::Key key;
    return reg::Key::open(reg::Hive::classes_root,
                          u"CLSID\\" + com::to_u16string(com_test::CLSID_Counter), key) ==
           reg::Status::ok;
}

class RegsvrTest : public platform::registry::testing::TempHomeTest {
protected:
    // Both streams are emptied first, so each check sees only this call's output.
    int run(const std::vector<std::string>& args) {
        out_.str("");
        err_.str("");
        return regsvr::run(args, out_, err_);
    }
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(RegsvrTest, RegistersAndUnregistersAModule) {
    const std::string module = server_path();
    ASSERT_EQ(run({module}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "DllRegisterServer in " + module + " succeeded.\n");
    EXPECT_EQ(err_.str(), "");
    EXPECT_TRUE(counter_registered());

    ASSERT_EQ(run({"-u", module}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "DllUnregisterServer in " + module + " succeeded.\n");
    EXPECT_FALSE(counter_registered());
}

TEST_F(RegsvrTest, RelativeModuleNamesAreRegisteredByTheirFullPath) {
    const auto folder = platform::process::executable_path().parent_path();
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const int code = run({std::string("./") + com_test::server_file_name});
    // The working folder is restored before any assertion can return early from the test.
    std::filesystem::current_path(previous);
    ASSERT_EQ(code, 0) << err_.str();

    reg::Key key;
    std::u16string path;
    ASSERT_EQ(reg::Key::open(reg::Hive::classes_root,
                             u"CLSID\\" + com::to_u16string(com_test::CLSID_Counter) +
                                 u"\\InprocServer32",
                             key),
              reg::Status::ok);
    // The InprocServer32 key's unnamed value holds the registered module path; each UTF-16 unit is
    // narrowed to one char.
    key.get_string(u"", path);
    const std::filesystem::path registered(std::string(path.begin(), path.end()));
    EXPECT_TRUE(registered.is_absolute()) << registered;
    EXPECT_TRUE(std::filesystem::equivalent(registered, server_path()));
}

TEST_F(RegsvrTest, FailuresExitNonZeroWithOneLine) {
    struct failure {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string starts_with;
    };
    // This library loads but lacks DllUnregisterServer, as the last case's expected message shows,
    // which drives the missing-entry-point path.
    const auto runtime = platform::process::module_path_by_name("libquorvexcom.so");
    ASSERT_TRUE(runtime.has_value());
    for (const auto& c : std::vector<failure>{
             {"no arguments", {}, 2, "usage: regsvr [-u] MODULE"},
             {"two modules", {"a.so", "b.so"}, 2, "usage:"},
             {"unknown option", {"-x", "a.so"}, 2, "usage:"},
             {"only the option", {"-u"}, 2, "usage:"},
             {"missing module", {"/nonexistent/none.so"}, 1,
              "regsvr: cannot load /nonexistent/none.so: "},
             {"no entry point", {"-u", runtime->string()}, 1,
              "regsvr: " + runtime->string() + " has no entry point DllUnregisterServer"},
         }) {
        EXPECT_EQ(run(c.args), c.code) << c.name;
        EXPECT_EQ(out_.str(), "") << c.name;
        const std::string err = err_.str();
        EXPECT_EQ(err.rfind(c.starts_with, 0), 0u) << c.name << ": " << err;
        // Together with the prefix check, exactly one newline means err held a single line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
    }
}

TEST_F(RegsvrTest, FailingEntryPointReportsItsResult) {
    // A store below a plain file cannot be written.
    const auto blocker = home_.root() / "file";
    std::ofstream(blocker) << "x";
    // The new home lies under a regular file, so the store cannot be written and
    // DllRegisterServer's failing HRESULT is what run prints.
    platform::registry::testing::TempHome::point_at(blocker / "home");
    const std::string module = server_path();
    EXPECT_EQ(run({module}), 1);
    EXPECT_EQ(err_.str(), "DllRegisterServer in " + module + " failed: 0x80040151\n");
}

TEST_F(RegsvrTest, ProgramExitCodeFollowsTheResult) {
    auto exit_code = [&](const std::string& args) {
        const std::string command = std::string(REGSVR_PROGRAM) + " " + args + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        // A child ended by a signal yields -1, which matches neither expected code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The path is quoted so the shell passes it as one argument even if it holds spaces.
    EXPECT_EQ(exit_code("'" + server_path() + "'"), 0);
    EXPECT_TRUE(counter_registered());
    EXPECT_EQ(exit_code("/nonexistent/none.so"), 1);
}

}  // namespace
