/*
 * Checks the /proc reader in two ways. list_processes_in runs against fake proc trees in a
 * temporary folder, where each entry is one layout the parser must accept or skip. The live
 * functions run against this test process and a zombie child it forks.
 */
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/process/process.h"

namespace platform::process {
namespace {

namespace fs = std::filesystem;

struct FakeEntry {
    std::string dir;                  // name of the folder below the proc root
    // A field left empty means that file or link is not created at all.
    std::optional<std::string> stat;  // content of stat; none: unreadable
    std::optional<std::string> exe;   // target of the exe link
    std::optional<std::string> comm;  // content of comm
};

// A proc tree in a temporary folder, laid out as the kernel lays out /proc.
class FakeProc : public ::testing::Test {
  protected:
    void SetUp() override {
        // The space in the folder name checks that paths with spaces work; mkdtemp replaces the
        // six X's.
        std::string pattern = (fs::temp_directory_path() / "fake proc XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setenv("QUORVEX_HOME", (root_ / "home").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root_); }

    void add(const FakeEntry& entry) {
        const fs::path dir = root_ / entry.dir;
        fs::create_directories(dir);
        if (entry.stat) std::ofstream(dir / "stat") << *entry.stat;
        // The target need not exist, because only the link text is read.
        if (entry.exe) fs::create_symlink(*entry.exe, dir / "exe");
        if (entry.comm) std::ofstream(dir / "comm") << *entry.comm;
    }

    fs::path root_;
};

std::string stat_line(const std::string& pid, const std::string& comm, char state,
                      const std::string& parent = "1") {
    // stat_line("100", "Alpha.exe", 'S', "42") gives "100 (Alpha.exe) S 42 1 1 ...", the field
    // order that read_stat parses.
    return pid + " (" + comm + ") " + state + " " + parent + " 1 1 0 -1 4194560 100 0 0 0 0 0\n";
}

TEST_F(FakeProc, NamesLiveProcessesAndSkipsTheRest) {
    const FakeEntry entries[] = {
        {"100", stat_line("100", "Alpha.exe", 'S', "42"), "/usr/bin/Alpha.exe", "Alpha.exe\n"},
        {"101", stat_line("101", "Replaced Bin", 'R'), "/opt/app/Replaced Bin (deleted)",
         "Replaced Bin\n"},
        {"102", stat_line("102", "kworker/0:1", 'I', "2"), std::nullopt, "kworker/0:1\n"},
        {"103", stat_line("103", "zombie", 'Z'), "/usr/bin/zombie", "zombie\n"},
        {"104", std::nullopt, "/usr/bin/unreadable", "unreadable\n"},
        {"105", stat_line("105", "nothing", 'S'), std::nullopt, std::nullopt},
        {"106", stat_line("106", "a) Z (b", 'S', "7"), std::nullopt, "a) Z (b\n"},
        {"107", stat_line("107", "dead", 'X'), "/usr/bin/dead", "dead\n"},
        {"108", std::string("108 no parenthesis S"), "/usr/bin/garbled", "garbled\n"},
        {"109", stat_line("109", "rooted", 'S', "x"), "/", "rooted\n"},
        {"110", std::string(""), "/usr/bin/empty-stat", "x\n"},
        {"self", stat_line("1", "self", 'S'), "/usr/bin/self", "self\n"},
        {"12ab", stat_line("12", "mixed", 'S'), "/usr/bin/mixed", "mixed\n"},
        {"99999999999", stat_line("9", "huge", 'S'), "/usr/bin/huge", "huge\n"},
    };
    // These are skipped: 103 and 107 are in states Z and X, 104 has no stat, 108 has no ')', and
    // 110's stat is empty. "self" and "12ab" are not all digits, and 99999999999 is out of int
    // range.
    for (const auto& entry : entries) add(entry);

    // The kept entries work as follows. 101 loses " (deleted)" and 102 falls back to comm. 105 has
    // neither and gets "<unknown>". For 106, the last ')' leaves state S and parent 7. 109's exe
    // "/" has an empty base name, so comm is used, and its parent "x" reads as 0.
    auto listed = list_processes_in(root_);
    // readdir gives no set order, so the list is sorted by pid before comparing.
    std::sort(listed.begin(), listed.end(),
              [](const auto& a, const auto& b) { return a.pid < b.pid; });
    // The parent is read after the name's last ')'; one that is no number is unknown.
    const std::vector<ProcessEntry> expected = {
        {100, "Alpha.exe", 42}, {101, "Replaced Bin", 1}, {102, "kworker/0:1", 2},
        {105, "<unknown>", 1},  {106, "a) Z (b", 7},      {109, "rooted", 0},
    };
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(listed[i].pid, expected[i].pid);
        EXPECT_EQ(listed[i].base_name, expected[i].base_name);
        EXPECT_EQ(listed[i].parent_pid, expected[i].parent_pid) << listed[i].pid;
    }
}

TEST_F(FakeProc, MissingRootGivesAnEmptyList) {
    // An unopenable root gives an empty list rather than an error.
    EXPECT_TRUE(list_processes_in(root_ / "absent").empty());
}

TEST(ProcessList, FindsThisProgramCaseInsensitively) {
    const int self = static_cast<int>(::getpid());
    const auto listed = list_processes();
    const auto me =
        std::find_if(listed.begin(), listed.end(), [&](const auto& e) { return e.pid == self; });
    ASSERT_NE(me, listed.end());
    EXPECT_EQ(me->base_name, "process_test");
    // The parent pid read from stat must match what the kernel reports for this process.
    EXPECT_EQ(me->parent_pid, static_cast<int>(::getppid()));

    const auto pids = find_by_name("PROCESS_Test");
    EXPECT_NE(std::find(pids.begin(), pids.end(), self), pids.end());
    EXPECT_TRUE(is_running("Process_TEST"));
    EXPECT_FALSE(is_running("no-such-program-anywhere.exe"));
    // No entry has an empty base name, since the fallbacks end at "<unknown>", so the empty name
    // matches nothing.
    EXPECT_FALSE(is_running(""));
}

TEST(ProcessList, AZombieDoesNotCountAsRunning) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Known by its command name only, once its program is gone.
        ::prctl(PR_SET_NAME, "ZombieTest.exe");
        ::_exit(0);
    }
    const std::string stat = "/proc/" + std::to_string(child) + "/stat";
    bool zombie = false;
    // Polls up to 1000 times at 5 ms, about five seconds in all, for the state letter Z after the
    // command name.
    for (int i = 0; i < 1000 && !zombie; ++i) {
        std::ifstream in(stat);
        std::string line;
        std::getline(in, line);
        zombie = line.find(") Z ") != std::string::npos;
        if (!zombie) ::usleep(5000);
    }
    EXPECT_TRUE(zombie);
    // The zombie's exe link is unreadable, so the check falls back to comm. That matches
    // case-insensitively, and the entry is then rejected on state Z.
    EXPECT_FALSE(is_running("zombietest.exe"));
    EXPECT_TRUE(find_by_name("ZombieTest.exe").empty());
    // Reaped only after the checks, so the child stays a zombie while they run.
    int status = 0;
    ::waitpid(child, &status, 0);
}

}  // namespace
}  // namespace platform::process
