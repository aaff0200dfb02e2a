/*
 * Tests for spawn, terminate, ask_to_end, wait_until_ended and the name lookups. Most of them run
 * a copy of sleep placed in a fresh temporary folder whose name holds a space. SetUp builds that
 * folder and copy; start() records every pid it gets, so TearDown can kill children a failed test
 * left running before it removes the folder. A child counts as ended once its /proc entry is gone,
 * which also shows the background reaper collected it, and eventually() bounds each of those
 * waits.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/process/process.h"

namespace platform::process {
namespace {

namespace fs = std::filesystem;

// Polls in short steps; a bounded wait for the kernel, not a fixed sleep.
bool eventually(const std::function<bool()>& condition) {
    // Gives up after 10 s, polling every 5 ms, and returns true as soon as the condition holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool listed_as(int pid, std::string_view name) {
    const auto pids = find_by_name(name);
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// A /proc entry stays while the process runs and while it is a zombie, so it vanishes only once
// the child has been reaped.
bool proc_entry_exists(int pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// A folder with a space in its name holding a copy of sleep under a Windows-like name.
class Spawn : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's writable buffer
        // and the final name is read back from pattern.
        std::string pattern = (fs::temp_directory_path() / "spawn test XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // Points QUORVEX_HOME inside the temporary folder, so whatever is written under it goes
        // away with the folder in TearDown.
        setenv("QUORVEX_HOME", (folder_ / "home").c_str(), 1);
        sleeper_ = folder_ / "Sleepy Prog.exe";
        fs::copy_file("/bin/sleep", sleeper_);
    }
    void TearDown() override {
        std::error_code ignored;
        // Errors are ignored: most children have already ended by now, and kill then fails.
        for (int pid : started_) terminate(pid, ignored);
        fs::remove_all(folder_);
    }
    // Expects both a pid and a cleared error. It returns -1 on failure so the caller's ASSERT_GT
    // stops the test, and only real pids are recorded for TearDown.
    int start(const std::vector<std::string>& argv) {
        std::error_code error;
        const auto pid = spawn(argv, error);
        EXPECT_TRUE(pid.has_value()) << error.message();
        EXPECT_FALSE(error);
        if (!pid) return -1;
        started_.push_back(*pid);
        return *pid;
    }

    fs::path folder_;
    fs::path sleeper_;
    std::vector<int> started_;
};

TEST_F(Spawn, StartedProgramIsListedAndGoneAfterTerminate) {
    const int pid = start({sleeper_.string(), "30"});
    ASSERT_GT(pid, 0);
    // The lookups are given other letter cases than "Sleepy Prog.exe", so the test expects name
    // matching to ignore case.
    ASSERT_TRUE(eventually([&] { return listed_as(pid, "sleepy PROG.EXE"); }));
    EXPECT_TRUE(is_running("SLEEPY prog.exe"));

    std::error_code error;
    ASSERT_TRUE(terminate(pid, error)) << error.message();
    // Reaped in the background: not even a zombie entry stays behind.
    EXPECT_TRUE(eventually([&] { return !proc_entry_exists(pid); }));
    EXPECT_FALSE(listed_as(pid, "Sleepy Prog.exe"));
    EXPECT_FALSE(is_running("Sleepy Prog.exe"));
}

// What each open descriptor of a process refers to ("pipe:[123]", a path, ...).
std::vector<std::string> descriptor_targets(int pid) {
    // Errors are ignored, so a process that is gone or unreadable yields an empty list.
    std::vector<std::string> targets;
    std::error_code ignored;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        targets.push_back(fs::read_symlink(entry.path(), ignored).string());
    }
    return targets;
}

TEST_F(Spawn, ChildLeadsItsOwnSessionAndInheritsOnlyStandardDescriptors) {
    // Inheritable on purpose: a caller's file, pipe or socket that lacks close-on-exec.
    int pipe_fds[2];
    // Neither the pipe nor the folder descriptor has close-on-exec, so a plain exec would hand
    // them to the child.
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const int file_fd = ::open(folder_.c_str(), O_RDONLY);
    ASSERT_GE(file_fd, 0);
    std::vector<std::string> ours;
    for (const int fd : {pipe_fds[0], pipe_fds[1], file_fd}) {
        ours.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string());
    }

    // Ours are closed only after the spawn. Their targets were saved above, so the check still
    // works once the numbers are free.
    const int pid = start({sleeper_.string(), "30"});
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::close(file_fd);
    ASSERT_GT(pid, 0);

    // getsid(pid) == pid shows the child leads a session of its own, and the next line shows it is
    // not the test's session.
    EXPECT_EQ(::getsid(pid), pid);
    EXPECT_NE(::getsid(pid), ::getsid(0));
    // Compared by what they refer to, not by number: right after exec the child's own
    // loader may briefly hold a descriptor of its libraries.
    const auto targets = descriptor_targets(pid);
    // An empty list would mean the child's fd folder could not be read, and the loop below would
    // then pass with nothing checked.
    EXPECT_FALSE(targets.empty());
    for (const auto& target : targets) {
        for (const auto& mine : ours) EXPECT_NE(target, mine) << "inherited " << target;
    }
}

TEST_F(Spawn, WaitUntilEndedWaitsForKilledProcessesWithinItsLimit) {
    const int first = start({sleeper_.string(), "30"});
    const int second = start({sleeper_.string(), "30"});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    // With both children alive, a 30 ms limit runs out. After only the first is killed it still
    // runs out, because the second lives on.
    EXPECT_FALSE(wait_until_ended({first, second}, std::chrono::milliseconds(30)));

    std::error_code error;
    ASSERT_TRUE(terminate(first, error));
    EXPECT_FALSE(wait_until_ended({first, second}, std::chrono::milliseconds(30)));
    ASSERT_TRUE(terminate(second, error));
    EXPECT_TRUE(wait_until_ended({first, second}, std::chrono::seconds(5)));
    EXPECT_FALSE(is_running("Sleepy Prog.exe"));
    // With no pids there is nothing to wait for, so even a zero limit succeeds.
    EXPECT_TRUE(wait_until_ended({}, std::chrono::milliseconds(0)));
}

// Relies on keep_this_binary_loaded in spawn.cpp. After the only handle the test opened is closed,
// the module must still be loaded, because its reaping thread runs its code.
TEST_F(Spawn, ALibraryThatStartedAProcessStaysLoaded) {
    // Its reaping thread runs the library's code until the child ends.
    void* handle = ::dlopen(PROCESS_SPAWNING_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    using Start = int (*)(const char*, const char*);
    const auto start_child = reinterpret_cast<Start>(::dlsym(handle, "spawning_module_start"));
    ASSERT_NE(start_child, nullptr);
    const int pid = start_child(sleeper_.c_str(), "30");
    ASSERT_GT(pid, 0);
    // Recorded by hand because start() is bypassed, so TearDown still kills the child if an
    // assertion below fails.
    started_.push_back(pid);
    ::dlclose(handle);

    EXPECT_TRUE(Library::find_loaded(PROCESS_SPAWNING_MODULE).loaded());
    std::error_code error;
    ASSERT_TRUE(terminate(pid, error));
    // The reaper still runs and collects the child.
    EXPECT_TRUE(eventually([&] { return !proc_entry_exists(pid); }));
}

TEST_F(Spawn, ProgramThatEndsByItselfLeavesNoZombie) {
    // A sleep of 0 ends at once, and no terminate is sent. The entry vanishing shows the reaper
    // collects children that end by themselves.
    const int pid = start({sleeper_.string(), "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(eventually([&] { return !proc_entry_exists(pid); }));
}

TEST_F(Spawn, ArgumentsAndEnvironmentArriveAsGiven) {
    const fs::path out = folder_ / "out.txt";
    setenv("SPAWN_TEST_VALUE", "from the caller", 1);
    // With sh -c the word "sh" becomes $0, and the rest become $1 to $3. These are a word with two
    // spaces and quotes, an empty argument, and the output path. The exact output shows each one
    // arrived unsplit and the empty one kept its place.
    const int pid =
        start({"/bin/sh", "-c", R"(printf '%s|%s|%s' "$1" "$2" "$SPAWN_TEST_VALUE" > "$3")", "sh",
               "a  b \"c\"", "", out.string()});
    // Removed right after the spawn, since the child already got its own copy of the environment.
    unsetenv("SPAWN_TEST_VALUE");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return !proc_entry_exists(pid); }));
    std::ifstream in(out);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "a  b \"c\"||from the caller");
}

TEST_F(Spawn, FailuresAreReportedWithTheSystemError) {
    const fs::path saved = fs::current_path();
    // posix_spawn does no PATH search, so a bare "sleep" is resolved against this folder, which
    // lacks it, and gives ENOENT.
    fs::current_path(folder_);  // "sleep" must not be found here, nor in PATH
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        int expected;
    };
    const Case cases[] = {
        {"missing file", {(folder_ / "missing.exe").string()}, ENOENT},
        {"name not searched in PATH", {"sleep", "1"}, ENOENT},
        {"a folder", {folder_.string()}, EACCES},
        {"no arguments", {}, EINVAL},
        {"empty path", {""}, EINVAL},
    };
    for (const auto& c : cases) {
        std::error_code error;
        EXPECT_FALSE(spawn(c.argv, error).has_value()) << c.what;
        EXPECT_EQ(error.value(), c.expected) << c.what;
        // last_error reads errno, which fail() sets to the same code it stores in the error_code.
        EXPECT_EQ(last_error(), static_cast<unsigned>(c.expected)) << c.what;
    }
    fs::current_path(saved);
}

TEST(Terminate, RefusesGroupsAndReportsMissingProcesses) {
    const struct {
        int pid;
        int expected;
    } cases[] = {{0, EINVAL}, {-1, EINVAL}, {-2, EINVAL}, {0x3FFFFFFF, ESRCH}};
    for (const auto& c : cases) {
        std::error_code error;
        EXPECT_FALSE(terminate(c.pid, error)) << c.pid;
        EXPECT_EQ(error.value(), c.expected) << c.pid;
        EXPECT_FALSE(ask_to_end(c.pid, error)) << c.pid;
        EXPECT_EQ(error.value(), c.expected) << c.pid;
    }
}

// Asked to end, a process runs its own ending (here: a shell's trap writes a file).
TEST_F(Spawn, AskedToEndAProcessCleansUpBeforeItEnds) {
    const fs::path ready = folder_ / "ready", cleaned = folder_ / "cleaned";
    // The script's $0 is the ready file and $1 the cleaned file. It installs the TERM trap before
    // creating ready, then loops.
    const int pid = start({"/bin/sh", "-c",
                           "trap 'echo done > \"$1\"; exit 0' TERM; : > \"$0\"; "
                           "while :; do sleep 0.05; done",
                           ready.string(), cleaned.string()});
    ASSERT_GT(pid, 0);
    // Waiting for ready ensures the trap is in place. A SIGTERM sent earlier would end the shell
    // with the default action and write nothing.
    ASSERT_TRUE(eventually([&] { return fs::exists(ready); }));
    std::error_code error;
    ASSERT_TRUE(ask_to_end(pid, error)) << error.message();
    // The shell runs the trap after the current sleep 0.05 ends, so the file shows up soon after
    // the signal.
    EXPECT_TRUE(wait_until_ended({pid}, std::chrono::seconds(5)));
    EXPECT_TRUE(fs::exists(cleaned));
}

}  // namespace
}  // namespace platform::process
