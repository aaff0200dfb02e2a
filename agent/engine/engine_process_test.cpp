/*
 * Tests the engine supervision functions against a scripted engine from the fixture. They check
 * that a process is found by its base name in any case, that starting and stopping report the
 * right result, which pauses are recorded in waits, and what a started engine inherits from its
 * starter. Tests that need another engine location copy or fake the executable under a new folder
 * and point the seams' program_folder at it.
 */
#include "agent/engine/engine_process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agent/engine/testing/scripted_engine_fixture.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

namespace bf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

class EngineProcessTest : public testing::scripted_engine_test {};

// Only the exact base name matches, in any letter case: the name without ".exe" or with a
// character after it is not found. After stop_engine the engine is not found either.
TEST_F(EngineProcessTest, IsProcessRunningIgnoresTheCaseOfTheName) {
    start_engine();
    const struct {
        std::u16string name;
        bool running;
    } cases[] = {
        {u"FilePathSrv.exe", true}, {u"filepathsrv.exe", true},   {u"FILEPATHSRV.EXE", true},
        {u"FilePathSrv", false},    {u"FilePathSrv.exe2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsProcessRunning(c.name), c.running) << platform::text::utf16_to_utf8(c.name);
    }
    stop_engine();
    EXPECT_FALSE(IsProcessRunning(u"FilePathSrv.exe"));
}

// An engine that already runs makes starting return true at once: no second process, and no check
// or settle pause is recorded.
TEST_F(EngineProcessTest, StartingARunningEngineNeitherStartsAnotherNorWaits) {
    start_engine();
    EXPECT_TRUE(CDPProcessInstance(true, seams()));
    EXPECT_EQ(platform::process::find_by_name("FilePathSrv.exe").size(), 1u);
    EXPECT_TRUE(waits.empty());
}

// The spaces in the folder check that the executable path reaches the new process as one argument.
// The engine appears at the first check, so the only recorded pause is the 10 s settle.
TEST_F(EngineProcessTest, StartsTheEngineFromAFolderWithSpacesAndLetsItSettle) {
    const fs::path folder = home() / "Program Files" / "Backup Agent";
    fs::create_directories(folder / "CDP");
    fs::copy_file(engine_folder() / "CDP" / "FilePathSrv.exe", folder / "CDP" / "FilePathSrv.exe");
    auto link = seams();
    link.program_folder = folder;

    EXPECT_TRUE(CDPProcessInstance(true, link));
    EXPECT_TRUE(IsProcessRunning(u"FilePathSrv.exe"));
    EXPECT_TRUE(fs::exists(script() / "ready"));  // it listens
    EXPECT_THAT(waits, ElementsAre(10000ms));
}

// Five checks with a 5 s pause between each pair give four recorded pauses. The result is false,
// so the 10 s settle never happens.
TEST_F(EngineProcessTest, AnEngineThatNeverAppearsIsCheckedFiveTimes) {
    // A script under that name runs as its interpreter, so no process is ever named
    // FilePathSrv.exe. It stays a moment: an exiting process loses its executable link
    // and would show its command name.
    const fs::path folder = home() / "fake";
    fs::create_directories(folder / "CDP");
    const fs::path fake = folder / "CDP" / "FilePathSrv.exe";
    std::ofstream(fake) << "#!/bin/sh\nsleep 2\n";
    // owner_all includes the execute bit, so the "#!/bin/sh" line makes the kernel run the script
    // with the shell.
    fs::permissions(fake, fs::perms::owner_all);
    auto link = seams();
    link.program_folder = folder;

    EXPECT_FALSE(CDPProcessInstance(true, link));
    EXPECT_THAT(waits, ElementsAre(5000ms, 5000ms, 5000ms, 5000ms));
}

// The executable does not exist, so the launch fails before the check loop and nothing is
// recorded.
TEST_F(EngineProcessTest, AMissingEngineFailsToStartWithoutWaiting) {
    auto link = seams();
    link.program_folder = home() / "nothing here";
    EXPECT_FALSE(CDPProcessInstance(true, link));
    EXPECT_TRUE(waits.empty());
}

// Stopping is true both when it killed an engine and when none ran, and neither case records a
// pause through the seams.
TEST_F(EngineProcessTest, StoppingEndsTheEngineAndIsTrueWhenNoneRuns) {
    start_engine();
    EXPECT_TRUE(CDPProcessInstance(false, seams()));
    stop_engine();  // fails unless the engine goes away
    EXPECT_TRUE(CDPProcessInstance(false, seams()));
    EXPECT_TRUE(waits.empty());
}

// Three rounds make a race between the kill and the return of the call more likely to show. While
// the killed engine's /proc entry can still be read, its state field must be Z: it has exited and
// waits to be reaped. Once it is reaped the file is gone and the line is not checked.
TEST_F(EngineProcessTest, StoppingReturnsOnlyOnceTheKilledEngineIsGone) {
    for (int round = 0; round < 3; ++round) {
        start_engine();
        const auto engines = platform::process::find_by_name("FilePathSrv.exe");
        ASSERT_EQ(engines.size(), 1u);
        EXPECT_TRUE(CDPProcessInstance(false, seams()));
        // No grace period: the engine must already be gone when stopping returns.
        EXPECT_FALSE(IsProcessRunning(u"FilePathSrv.exe")) << "round " << round;
        const std::string stat = "/proc/" + std::to_string(engines[0]) + "/stat";
        std::ifstream in(stat);
        std::string line;
        if (std::getline(in, line)) {
            EXPECT_THAT(line, ::testing::HasSubstr(") Z ")) << line;
        }
    }
}

// The engine started by CDPProcessInstance must lead its own session (getsid returns its own pid)
// and must not hold any descriptor the test process had open. The descriptors are compared by the
// targets their /proc links pointed to before the start.
TEST_F(EngineProcessTest, TheStartedEngineLeadsItsOwnSessionWithNoneOfOurDescriptors) {
    // Open without close-on-exec, as a careless host program would leave them.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const int file_fd = ::open(home().c_str(), O_RDONLY);
    ASSERT_GE(file_fd, 0);
    std::vector<std::string> ours;
    for (const int fd : {pipe_fds[0], pipe_fds[1], file_fd}) {
        ours.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string());
    }

    EXPECT_TRUE(CDPProcessInstance(true, seams()));
    const auto engines = platform::process::find_by_name("FilePathSrv.exe");
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::close(file_fd);
    ASSERT_EQ(engines.size(), 1u);
    const int engine = engines[0];

    EXPECT_EQ(::getsid(engine), engine);
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(engine) + "/fd")) {
        std::error_code ignored;
        // A descriptor can close between listing and reading, so errors are ignored. An empty
        // target then matches none of ours.
        const std::string target = fs::read_symlink(entry.path(), ignored).string();
        for (const auto& mine : ours) EXPECT_NE(target, mine) << entry.path();
    }
}

// An empty vector has no program to start, and a path that does not exist cannot be started: both
// give false.
TEST(ExecuteCommand, FailsWithoutAProgramToStart) {
    EXPECT_FALSE(ExecuteCommand({}));
    EXPECT_FALSE(ExecuteCommand({u"/nonexistent/program", u"-d"}));
}

}  // namespace
}  // namespace bf
