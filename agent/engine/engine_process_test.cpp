#include "agent/engine/engine_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

TEST_F(EngineProcessTest, StartingARunningEngineNeitherStartsAnotherNorWaits) {
    start_engine();
    EXPECT_TRUE(CDPProcessInstance(true, seams()));
    EXPECT_EQ(platform::process::find_by_name("FilePathSrv.exe").size(), 1u);
    EXPECT_TRUE(waits.empty());
}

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

TEST_F(EngineProcessTest, AnEngineThatNeverAppearsIsCheckedFiveTimes) {
    // A script under that name runs as its interpreter, so no process is ever named
    // FilePathSrv.exe. It stays a moment: an exiting process loses its executable link
    // and would show its command name.
    const fs::path folder = home() / "fake";
    fs::create_directories(folder / "CDP");
    const fs::path fake = folder / "CDP" / "FilePathSrv.exe";
    std::ofstream(fake) << "#!/bin/sh\nsleep 2\n";
    fs::permissions(fake, fs::perms::owner_all);
    auto link = seams();
    link.program_folder = folder;

    EXPECT_FALSE(CDPProcessInstance(true, link));
    EXPECT_THAT(waits, ElementsAre(5000ms, 5000ms, 5000ms, 5000ms));
}

TEST_F(EngineProcessTest, AMissingEngineFailsToStartWithoutWaiting) {
    auto link = seams();
    link.program_folder = home() / "nothing here";
    EXPECT_FALSE(CDPProcessInstance(true, link));
    EXPECT_TRUE(waits.empty());
}

TEST_F(EngineProcessTest, StoppingEndsTheEngineAndIsTrueWhenNoneRuns) {
    start_engine();
    EXPECT_TRUE(CDPProcessInstance(false, seams()));
    stop_engine();  // fails unless the engine goes away
    EXPECT_TRUE(CDPProcessInstance(false, seams()));
    EXPECT_TRUE(waits.empty());
}

TEST(ExecuteCommand, FailsWithoutAProgramToStart) {
    EXPECT_FALSE(ExecuteCommand({}));
    EXPECT_FALSE(ExecuteCommand({u"/nonexistent/program", u"-d"}));
}

}  // namespace
}  // namespace bf
