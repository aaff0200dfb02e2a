/*
 * Drives whole host processes for integration tests. SetUp makes a temporary root with an
 * installation and passes it and calls.txt to use_private_environment. start and run spawn the
 * installation's product, with its output appended to host-output.txt, and TearDown kills whatever
 * remains in hosts_ before removing the root. Tests observe hosts through the call record: calls()
 * reparses the whole tab-separated file on each read, and the wait helpers poll it until a match
 * or a deadline.
 */
#include "host/testing/host_fixture.h"

#include "host/testing/installation.h"
#include "platform/process/process.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace host::testing {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, sep)) parts.push_back(part);
    return parts;
}

}  // namespace

void HostFixture::SetUp() {
    // mkdtemp replaces the trailing XXXXXX in place, hence the mutable string whose data() is
    // passed; ASSERT returns from SetUp on failure, before root_ is set.
    std::string pattern = (fs::temp_directory_path() / "quorvex-host-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    record_ = root_ / "calls.txt";
    use_private_environment(root_, record_);
    // In the sanitizer build the leak checker cannot finish in a host: its tracer crashes
    // on one of the browser engine's threads. The hosts run without it (this driver and
    // the unit tests of the host's code keep it).
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    install_ = make_installation("inst");
}

void HostFixture::TearDown() {
    // What the hosts said, to tell why a case failed.
    if (HasFailure()) {
        std::ifstream in(root_ / "host-output.txt");
        std::cerr << "---- host output ----\n" << in.rdbuf() << "\n---------------------\n";
    }
    // Every host still listed is killed and reaped; wait_exit already removed those it collected,
    // so no pid is waited for twice.
    for (pid_t pid : hosts_) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path HostFixture::make_installation(const std::string& name) {
    // Appending an empty element gives a trailing separator, for example root/inst/.
    const fs::path install = root_ / name / "";
    testing::make_installation(install);
    return install;
}

pid_t HostFixture::start(const std::vector<std::string>& args, fs::path install) {
    if (install.empty()) install = install_;
    std::vector<std::string> argv{(install / "product").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = spawn_program(argv, root_ / "host-output.txt");
    // Only positive pids are tracked, so a failed spawn leaves nothing for TearDown to kill.
    if (pid > 0) hosts_.push_back(pid);
    return pid;
}

int HostFixture::wait_exit(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            std::erase(hosts_, pid);
            // A normal exit returns its status; a death by signal maps to 128 plus the signal
            // number, so SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // waitpid fails when the pid is no child of this process or was already reaped.
        if (done < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

int HostFixture::run(const std::vector<std::string>& args, fs::path install) {
    return wait_exit(start(args, std::move(install)));
}

bool HostFixture::wait_instance(pid_t pid) {
    const fs::path maps = "/proc/" + std::to_string(pid) + "/maps";
    // Up to 3000 tries 10 ms apart, about 30 seconds, each reading the process's memory map for
    // the host library.
    for (int attempt = 0; attempt < 3000; ++attempt) {
        std::ifstream in(maps);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("libproducthost.so") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int HostFixture::stop(pid_t pid) {
    std::error_code ignored;  // already gone: wait_exit reports how it ended
    platform::process::ask_to_end(pid, ignored);
    return wait_exit(pid);
}

std::vector<Call> HostFixture::calls() const {
    std::vector<Call> result;
    std::ifstream in(record_);
    std::string line;
    while (std::getline(in, line)) {
        auto parts = split(line, '\t');
        // Lines with fewer than two fields are skipped; fields from the third on become the
        // arguments.
        if (parts.size() < 2) continue;
        Call call{parts[0], parts[1], {}};
        call.args.assign(parts.begin() + 2, parts.end());
        result.push_back(std::move(call));
    }
    return result;
}

std::size_t HostFixture::wait_call(const std::function<bool(const Call&)>& match,
                                   std::chrono::seconds limit) {
    return wait_call_from(0, match, limit);
}

std::size_t HostFixture::wait_call_from(std::size_t from,
                                        const std::function<bool(const Call&)>& match,
                                        std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto all = calls();
        for (std::size_t i = from; i < all.size(); ++i)
            if (match(all[i])) return i;
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "expected call not recorded";
            // On timeout a non-fatal failure is recorded and all.size() returned, an index callers
            // must bounds-check as eval does.
            return all.size();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::size_t HostFixture::wait_call(const std::string& name, const std::string& arg0) {
    return wait_call([&](const Call& c) {
        // An empty arg0 matches any first argument; otherwise it only has to appear within it.
        return c.name == name && (arg0.empty() || c.arg(0).find(arg0) != std::string::npos);
    });
}

void HostFixture::wait_loaded(const std::string& page) {
    const std::string uri = "file://" + (install_ / page).string();
    const std::size_t at = wait_call([&](const Call& c) { return c.name == "OnPageLoaded" && c.arg(0) == uri; });
    // The search starts at the OnPageLoaded index, so only a command-line call recorded with or
    // after that load counts.
    wait_call_from(at, [](const Call& c) { return c.name == "OnCommandLine"; });
}

std::string HostFixture::eval(const std::string& code) {
    // Counting first keeps an Eval recorded by an earlier call from being taken as this one's
    // answer.
    const std::size_t before = calls().size();
    // The name "/" is no product: nothing is shown or opened for it. The code travels as
    // words (a quoted argument would keep its quotes in the forwarded text).
    std::vector<std::string> args{"/", "eval"};
    std::istringstream words(code);
    for (std::string word; words >> word;) args.push_back(word);
    // The second launch must exit with 0 before the Eval record is awaited.
    EXPECT_EQ(run(args), 0);
    const std::size_t at = wait_call_from(before, [](const Call& c) { return c.name == "Eval"; });
    const auto all = calls();
    return at < all.size() ? all[at].arg(0) : std::string();
}

void HostFixture::click(const std::string& id) {
    // The id sits between single quotes in the generated code, so it must contain none.
    eval("document.getElementById('" + id + "').click()");
}

std::string HostFixture::window_id(const std::string& title) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        int code = 0;
        // ^ and $ anchor xdotool's pattern to the whole title; up to 200 tries 50 ms apart, about
        // 10 seconds, and only the first matching id is kept.
        std::string out = output_of({"/usr/bin/xdotool", "search", "--onlyvisible", "--name",
                                     "^" + title + "$"},
                                    &code);
        if (code == 0 && !out.empty()) return out.substr(0, out.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no visible window titled " << title;
    return {};
}

std::string HostFixture::output_of(const std::vector<std::string>& argv, int* exit_code) {
    char pattern[] = "/tmp/quorvex-out-XXXXXX";
    // mkstemp creates the file, which is closed at once so the spawned program can write its
    // output to that path; a program ended by a signal reports -1.
    const int fd = ::mkstemp(pattern);
    ::close(fd);
    const pid_t pid = spawn_program(argv, pattern);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(pattern);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(pattern);
    return out;
}

}  // namespace host::testing
