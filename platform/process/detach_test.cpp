/*
 * Runs run_detached for real in forked children. It checks the code returned and the message
 * printed for each way a service can report, and the session, folder, standard input and log
 * redirection that the service sees.
 */
#include "platform/process/detach.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using platform::process::run_detached;
using platform::process::start_report;

TEST(RunDetached, TheLaunchingCommandReturnsWhatTheServiceReports) {
    const struct {
        const char* what;
        // A plain function pointer, so each case must be a lambda without captures.
        int (*service)(start_report&);
        int expected;
        const char* printed;
    } cases[] = {
        {"started", [](start_report& r) { r.send(0, ""); return 0; }, 0, ""},
        {"refused", [](start_report& r) { r.send(3, "already served"); return 3; }, 3, "svc: already served\n"},
        {"died before a word", [](start_report&) -> int { std::_Exit(9); }, 1, "svc: the service did not start\n"},
        {"returned without a word", [](start_report&) { return 0; }, 1, "svc: the service did not start\n"},
        // Only the first report counts; the service goes on after it.
        {"second word ignored", [](start_report& r) { r.send(0, ""); r.send(4, "late"); return 4; }, 0, ""},
    };
    for (const auto& c : cases) {
        // Captured per case, so each printed message is compared on its own.
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_detached("svc", c.service), c.expected) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.what;
    }
}

TEST(RunDetached, TheServiceLeadsItsOwnSessionInTheRootFolderAndLogsWhereItIsTold) {
    const fs::path folder = fs::temp_directory_path() / ("detach_test_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path log = folder / "service.log";
    // What the service found is reported back as the start message, with a failure code
    // so that the launching side prints it.
    static fs::path log_file;
    // Static so the capture-less lambda below can use it; it is set before the fork, so the child
    // sees the path.
    log_file = log;
    testing::internal::CaptureStderr();
    const int code = run_detached("svc", [](start_report& r) {
        std::ostringstream seen;
        seen << "leader=" << (::getsid(0) == ::getpid()) << " cwd=" << fs::current_path().string()
             << " stdin-null=" << (fs::read_symlink("/proc/self/fd/0") == "/dev/null");
        r.log_to(log_file);
        std::fputs("to the log\n", stderr);
        // Flushed before send, because the parent returns as soon as the report arrives and reads
        // the log straight after.
        std::fflush(stderr);
        // A nonzero code makes the launching side print the message, which is how the child's
        // findings reach the test.
        r.send(7, seen.str());
        return 0;
    });
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 7);
    // getsid(0) == getpid() holds only for a session leader, so leader=1 shows that setsid ran.
    EXPECT_EQ(printed, "svc: leader=1 cwd=/ stdin-null=1\n");
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "to the log");
    fs::remove_all(folder);
}

}  // namespace
