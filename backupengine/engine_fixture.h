/*
 * Gives each test a fresh temporary home holding a data folder and the names of the two pool
 * folders. It starts the engine program, found beside the test binary, as a child process with
 * that home in its environment, and stops it again in TearDown, printing the engine's stderr log
 * when the test failed. start_engine must run before any command is posted: it waits for the
 * loopback port, then polls the token file the engine writes until a token is read and a status
 * command answers under it. post and post_to send commands to the token's URL and return the reply
 * body, which the free helpers below pick apart by plain string search for self-closing elements
 * and their attributes. stop_engine and kill_engine both reset pid_ and wait until the port is
 * free again, so a later start in the same test does not meet the old listener.
 */
#pragma once
// Test fixture that runs the real FilePathSrv.exe in a temporary QUORVEX_HOME and
// talks to it over HTTP on the loopback address, the way the agent does.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <thread>

#include "backupengine/pool_naming.h"
#include "platform/process/testing/loopback_port.h"

namespace backupengine::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Appended after the command in every request body, between it and the date field, by post and by
// tests that build a body by hand.
inline const std::string pad(26, ' ');

// A file that does not exist or cannot be opened reads as the empty string, so polls can compare
// content before the engine has written anything.
inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Written beside the target and renamed into place, so the engine sees the file
// only once it has its content and mtime.
inline void write_file(const fs::path& path, const std::string& content, time_t mtime = 0) {
    fs::create_directories(path.parent_path());
    // Staging under the system temporary folder keeps the rename within one filesystem for paths
    // below home_, which lives there too.
    fs::path staging = fs::temp_directory_path() / ("staging-" + temporary_name());
    std::ofstream(staging, std::ios::binary | std::ios::trunc) << content;
    // Zero keeps the time of writing; otherwise access and modification times are both set before
    // the rename, so the engine never sees the file with another mtime.
    if (mtime) {
        struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ::utimensat(AT_FDCWD, staging.c_str(), times, 0);
    }
    fs::rename(staging, path);
}

// Polls with short sleeps up to a generous limit.
inline bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
    // steady_clock is not moved by changes to the wall clock, so the limit holds however the
    // system time is set.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    // One last check after the deadline, so a condition that turns true during the final sleep
    // still counts.
    return condition();
}

inline std::string attribute(const std::string& element, const std::string& key) {
    std::string opening = " " + key + "=\"";
    std::size_t at = element.find(opening);
    if (at == std::string::npos) return "<missing>";
    at += opening.size();
    return element.substr(at, element.find('"', at) - at);
}

// Each match runs from "<tag " up to just before the next "/>", so only self-closing elements are
// taken, in reply order. The trailing space keeps "<rule " from matching "<rule-chain ".
inline std::vector<std::string> elements(const std::string& reply, const std::string& tag) {
    std::vector<std::string> found;
    std::string opening = "<" + tag + " ";
    for (std::size_t at = reply.find(opening); at != std::string::npos;
         at = reply.find(opening, at + 1))
        found.push_back(reply.substr(at, reply.find("/>", at) - at));
    return found;
}

inline std::vector<std::string> listed_names(const std::string& reply) {
    std::vector<std::string> names;
    // Names keep the order the engine listed them in, which the tests compare exactly.
    for (const auto& file : elements(reply, "file")) names.push_back(attribute(file, "filename"));
    return names;
}

// '#' stands for a decimal digit, 'h' for a lower-case hexadecimal one, '*' for one or
// more digits; anything else stands for itself.
inline bool has_shape(std::string_view text, std::string_view shape) {
    std::size_t t = 0;
    for (char want : shape) {
        if (want == '*') {
            // '*' is greedy and never hands digits back, so a literal digit placed right after it
            // in a shape can never match.
            std::size_t start = t;
            while (t < text.size() && std::isdigit(static_cast<unsigned char>(text[t]))) ++t;
            if (t == start) return false;
            continue;
        }
        if (t >= text.size()) return false;
        char c = text[t++];
        bool ok = want == '#' ? std::isdigit(static_cast<unsigned char>(c)) != 0
                  : want == 'h'
                      ? std::isxdigit(static_cast<unsigned char>(c)) != 0 && !std::isupper(c)
                      : c == want;
        if (!ok) return false;
    }
    return t == text.size();
}

inline std::string random_bytes(std::size_t size, unsigned seed) {
    // A fixed seed gives the same bytes on every run, which lets a test compare a restored copy
    // against a regenerated original; each generator output is cut down to its low byte.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(generator());
    return bytes;
}

class EngineProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random suffix keeps homes of concurrent or earlier runs apart.
        home_ =
            fs::temp_directory_path() / ("engine_test_" + std::to_string(std::random_device{}()));
        fs::create_directories(home_);
        data_ = home_ / "data";
        fs::create_directories(data_);
        // The pool folders are only named here; nothing in SetUp creates them.
        local_pool_ = home_ / "engine" / "pool-local";
        remote_pool_ = home_ / "engine" / "pool-remote";
    }

    void TearDown() override {
        // Stopping first means no engine is still writing into the home while it is removed.
        stop_engine();
        if (HasFailure()) std::cerr << "engine output:\n" << read_file(home_ / "engine-stderr.log");
        fs::remove_all(home_);
    }

    static fs::path engine_program() {
        // The engine program sits in the CDP folder beside the running test binary, which
        // /proc/self/exe locates.
        return fs::read_symlink("/proc/self/exe").parent_path() / "CDP" / "FilePathSrv.exe";
    }

    fs::path token_file() const {
        // read_token takes the token from the second line of this file.
        return home_ / "ProgramData" / "Quorvex" / "Engine" / "launch_cdp_gui.url";
    }

    // Runs the engine with the test's QUORVEX_HOME; returns the child's pid.
    pid_t spawn(std::vector<std::string> arguments) {
        // In the child, stderr is appended to engine-stderr.log, so the output of every start in
        // one test accumulates there, and exit code 127 marks a failed exec.
        pid_t child = ::fork();
        if (child == 0) {
            ::setenv("QUORVEX_HOME", home_.c_str(), 1);
            int log =
                ::open((home_ / "engine-stderr.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(log, STDERR_FILENO);
            // arguments is taken by value, so data() yields the writable char* that argv needs;
            // launcher_ words come first, so execvp runs the launcher with the engine program as
            // its argument.
            std::vector<char*> argv;
            for (auto& word : launcher_) argv.push_back(word.data());
            std::string program = engine_program().string();
            argv.push_back(program.data());
            for (auto& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execvp(argv.front(), argv.data());
            ::_exit(127);
        }
        return child;
    }

    // A fatal assertion here returns from start_engine only, so a caller that must not go on
    // checks HasFatalFailure, as start_engine_without_dac_override does.
    void start_engine() {
        // An engine of an earlier case may have ended a moment ago.
        ASSERT_TRUE(platform::process::testing::wait_until_loopback_port_free(9003))
            << "127.0.0.1:9003 is taken";
        pid_ = spawn({});
        ASSERT_GT(pid_, 0);
        // The token is read again on every poll: a token left in the file by the previous start
        // gets the re-login page, which holds no "<status ", so the poll keeps waiting for the new
        // one.
        ASSERT_TRUE(eventually([&] {
            token_ = read_token();
            return !token_.empty() && post("<status/>").find("<status ") != std::string::npos;
        })) << read_file(home_ / "engine-stderr.log");
    }

    void stop_engine() {
        if (pid_ <= 0) return;
        int status = 0;
        // An engine that already ended on its own counts as a failure; it is reaped here so no
        // zombie remains.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ADD_FAILURE() << "the engine ended early, status " << status;
            pid_ = -1;
            return;
        }
        ::kill(pid_, SIGTERM);
        // SIGTERM gets up to 20 seconds; after that SIGKILL follows, and the blocking waitpid
        // reaps the child either way.
        bool ended = eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 20s);
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        EXPECT_TRUE(ended) << "the engine did not end on SIGTERM";
        pid_ = -1;
        // The port is checked after reaping so that the next start_engine does not fail on a
        // listener that is still closing.
        EXPECT_TRUE(platform::process::testing::wait_until_loopback_port_free(9003))
            << "127.0.0.1:9003 stays taken after the engine ended";
    }

    // No chance to clean up, as after a crash; tests use this to check what a sudden end leaves on
    // disk.
    void kill_engine() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        EXPECT_TRUE(platform::process::testing::wait_until_loopback_port_free(9003))
            << "127.0.0.1:9003 stays taken after the engine was killed";
    }

    std::string read_token() const {
        std::ifstream in(token_file());
        std::string line;
        std::getline(in, line);
        std::getline(in, line);
        std::size_t start = line.find("/FILEPATH=");
        if (start == std::string::npos) return {};
        // "/FILEPATH=" is 10 characters long, so start now points at the token's first character.
        start += 10;
        std::size_t end = line.find(";/", start);
        // Empty when either marker is missing, which start_engine takes as not started yet.
        return end == std::string::npos ? std::string() : line.substr(start, end - start);
    }

    std::string post_to(const std::string& path, const std::string& body) {
        httplib::Client client("127.0.0.1", 9003);
        // Connecting gives up after 2 seconds, but a reply may take up to 60, for commands such as
        // synchronize with wait="1".
        client.set_connection_timeout(2);
        client.set_read_timeout(60);
        auto result = client.Post(path.c_str(), body, "text/html; charset=UTF-8");
        // "<no answer>" marks a missing response, set apart from the empty body that means
        // success.
        return result ? result->body : std::string("<no answer>");
    }

    // One request written byte for byte; returns what came back (empty when nothing).
    std::string raw_exchange(const std::string& request) {
        // Bypasses httplib, so methods and request lines it would never send, such as BREW, go out
        // byte for byte.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(9003);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string reply;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            // Reads until the engine closes the connection, which callers ask for with
            // "Connection: close"; a failed connect or short write leaves the reply empty.
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                reply.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return reply;
    }

    // Posts one command the way the agent encodes it.
    std::string post(const std::string& command) {
        // Only '#', '%' and '&' are percent-escaped: '&' becomes "%26" and '%' becomes "%25",
        // since '&' would otherwise end the command field and '%' begin an escape; '<', '"' and
        // spaces go as they are.
        std::string encoded;
        for (char c : command) {
            if (c == '#' || c == '%' || c == '&') {
                char buffer[4];
                std::snprintf(buffer, sizeof buffer, "%%%02X", static_cast<unsigned char>(c));
                encoded += buffer;
            } else {
                encoded += c;
            }
        }
        // The command is followed by pad and a fixed date field; commands that change settings
        // answer with an empty body on success.
        return post_to("/FILEPATH=" + token_ + ";/G4/fpa.cgi",
                       "&command=" + encoded + pad + "&date=Sat Dec 12 10:00:00 2026\n");
    }

    void protect(const fs::path& folder) {
        // Sets Group1's folder list to this one folder, so protecting another folder later drops
        // the earlier one.
        ASSERT_EQ(post("<rule name=\"Group1\" meta.data=\"" + folder.string() + "\"/>"), "");
    }

    void enable_remote() { ASSERT_EQ(post("<action name=\"Group1Remote\" enabled=\"1\"/>"), ""); }

    std::string stored(const fs::path& pool, const fs::path& client) const {
        // pool_path gives where the pool keeps the client file's current copy; versions and
        // deletion records sit beside it under suffixed names.
        return pool_path(pool.string(), client.string());
    }

    // As root the engine would read any file; without these powers it meets the
    // permissions the way a user's engine does.
    void start_engine_without_dac_override() {
        // Only root holds these capabilities; setpriv removes them from the bounding set the
        // engine inherits, while a non-root run starts the engine directly.
        if (::geteuid() == 0)
            launcher_ = {"setpriv", "--bounding-set", "-dac_override,-dac_read_search"};
        start_engine();
        if (HasFatalFailure()) return;
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        // Starts with all bits set, so a status file without a CapEff line fails the check below.
        std::uint64_t effective = ~std::uint64_t{0};
        while (std::getline(status, line))
            if (line.rfind("CapEff:", 0) == 0) effective = std::stoull(line.substr(7), nullptr, 16);
        // CAP_DAC_OVERRIDE is capability 1 and CAP_DAC_READ_SEARCH capability 2; CapEff is the
        // hexadecimal mask parsed above.
        constexpr std::uint64_t dac_override = 1u << 1, dac_read_search = 1u << 2;
        ASSERT_EQ(effective & (dac_override | dac_read_search), 0u)
            << "the engine could still read every file";
    }

    bool nothing_pending() {
        std::string status = post("<status/>");
        // True only when both the local and the remote queue are empty.
        return attribute(status, "LocalPending") == "0" &&
               attribute(status, "RemotePending") == "0";
    }

    fs::path home_, data_, local_pool_, remote_pool_;
    // A command the engine is started under (e.g. setpriv), empty for none.
    std::vector<std::string> launcher_;
    // -1 means there is no engine to stop; it is set after every stop or kill and by tests that
    // end a detached engine themselves.
    pid_t pid_ = -1;
    std::string token_;
};

}  // namespace backupengine::testing
