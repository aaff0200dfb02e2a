#pragma once
// The Backup product under a real window, for the end-to-end tests: the host program
// with the plug-in on a virtual display, the real agent and the engine stand-in, all
// in a private data folder. One display, engine and host serve every test of the
// suite; tests drive the page by real input and by its own links, and read it back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/process/process.h"
#include "platform/process/testing/loopback_port.h"

namespace backup_e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

inline std::string quote(const std::string& s) { return "'" + s + "'"; }  // test paths hold no quote

// A value for a page link's query: everything but letters, digits and "/._-" as %XX.
inline std::string link_value(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

inline bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return ready();
}

class BackupEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bin_ = platform::process::program_folder();
        char pattern[] = "/tmp/qvXXXXXX";  // short: forwarded command lines hold 260 units
        root_ = ::mkdtemp(pattern);
        home_ = root_ / "h";
        fs::create_directories(home_);
        fs::create_directories(root_ / "run");
        ::chmod((root_ / "run").c_str(), 0700);
        ::setenv("QUORVEX_HOME", home_.c_str(), 1);
        ::setenv("HOME", root_.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        artefacts_ = fs::path(BACKUP_E2E_ARTEFACTS);
        fs::create_directories(artefacts_);

        ASSERT_EQ(sh("./regsvr libcommunicator.so"), 0);
        ASSERT_EQ(sh("./reg add 'HKCU\\Software\\Backup\\RoduvuVez\\User' /f"), 0);
        ASSERT_EQ(sh("./reg add 'HKCU\\Software\\Backup\\RoduvuVez\\Filepath' /f"), 0);
        const auto engines = platform::process::find_by_name("FilePathSrv.exe");
        // An engine of an earlier test may have ended a moment ago.
        ASSERT_TRUE(platform::process::testing::wait_until_loopback_port_free(9003))
            << "port 9003 is taken";
        ASSERT_EQ(sh("./CDP/FilePathSrv.exe -d"), 0) << "is port 9003 taken?";
        for (int pid : platform::process::find_by_name("FilePathSrv.exe"))
            if (std::find(engines.begin(), engines.end(), pid) == engines.end()) engine_pids_.push_back(pid);
        // The installation's configuration service gives the product its messages.
        const auto before = platform::process::find_by_name("configservice");
        ASSERT_EQ(sh("./configservice -d"), 0);
        for (int pid : platform::process::find_by_name("configservice"))
            if (std::find(before.begin(), before.end(), pid) == before.end()) engine_pids_.push_back(pid);
        const std::string url = read_file(home_ / "ProgramData/Quorvex/Engine/launch_cdp_gui.url");
        const std::size_t at = url.find("FILEPATH=");
        ASSERT_NE(at, std::string::npos);
        const std::string token = url.substr(at + 9, url.find(';', at) - at - 9);
        ASSERT_EQ(sh("./reg add 'HKCU\\Software\\Backup\\RoduvuVez\\Filepath' /v TokenNumber /t REG_SZ /d " +
                     quote(token) + " /f"),
                  0);

        // A display of our own. Xvfb picks a free number itself and writes it once it
        // accepts clients; without a reset when its last client leaves, a client that
        // connects just then is not turned away.
        const fs::path number = root_ / "display";
        std::error_code ec;
        auto xvfb = platform::process::spawn(
            {"/bin/sh", "-c",
             "exec /usr/bin/Xvfb -displayfd 1 -noreset -screen 0 1280x800x24 -nolisten tcp >" +
                 quote(number.string()) + " 2>" + quote((artefacts_ / "xvfb.log").string())},
            ec);
        ASSERT_TRUE(xvfb) << ec.message();
        xvfb_pid_ = *xvfb;
        std::string written;
        ASSERT_TRUE(wait_for([&] { return (written = read_file(number)).find('\n') != std::string::npos; }, 20s))
            << "the virtual display did not start:\n" << read_file(artefacts_ / "xvfb.log");
        display_ = ":" + written.substr(0, written.find('\n'));
        ::setenv("DISPLAY", display_.c_str(), 1);

        start_host();
    }

    // Starts the host on the display and waits for the dashboard's live data.
    static void start_host() {
        std::error_code ec;
        const auto start = Clock::now();
        auto host = platform::process::spawn({bin_ + "product", "/p", "Backup"}, ec);
        ASSERT_TRUE(host) << ec.message();
        host_pid_ = *host;
        // Until its window shows, a second launch would find no host and become one itself.
        ASSERT_EQ(sh("timeout 120 xdotool search --sync --onlyvisible --name '^Backup$'"), 0)
            << "the host's window did not appear; the display's log:\n"
            << read_file(artefacts_ / "xvfb.log") << "the commands' log:\n" << read_file(root_ / "cmd.log");
        ASSERT_TRUE(wait_for([] { return page_text().find("\nlive: 1") != std::string::npos; }, 60s))
            << page_text();
        launch_to_live_ = std::chrono::duration<double>(Clock::now() - start).count();
        std::cout << "launch to dashboard with live data: " << launch_to_live_ << " s, seen by polling\n"
                  << page_text().substr(0, 60) << "\n";
    }

    static void stop_host() {
        std::error_code ec;
        if (host_pid_ > 0) {
            request("--close");
            if (!platform::process::wait_until_ended({host_pid_}, 10s)) platform::process::terminate(host_pid_, ec);
            host_pid_ = 0;
        }
    }

    static void TearDownTestSuite() {
        std::error_code ec;
        stop_host();
        for (int pid : engine_pids_) platform::process::terminate(pid, ec);
        // The next test's engine needs the port: gone means ended and the port let go.
        platform::process::wait_until_ended(engine_pids_, 20s);
        engine_pids_.clear();
        platform::process::testing::wait_until_loopback_port_free(9003);
        // Asked to end, the display removes its lock and socket files; killed, it leaves them.
        if (xvfb_pid_ > 0 && (!platform::process::ask_to_end(xvfb_pid_, ec) ||
                               !platform::process::wait_until_ended({xvfb_pid_}, 5s)))
            platform::process::terminate(xvfb_pid_, ec);
        if (!root_.empty()) fs::remove_all(root_, ec);
    }

    static int sh(const std::string& command) {
        const std::string line = "cd " + quote(bin_) + " && " + command + " >>" + quote((root_ / "cmd.log").string()) + " 2>&1";
        return std::system(line.c_str());
    }

    // A request to the running host's product through a second launch. With an empty
    // product name the host hands the line over without opening the main page again.
    static void request(const std::string& what) { sh("./product '' " + what); }
    // Asks the running host and waits for the answer file.
    static bool ask(const std::string& what, const fs::path& out) {
        fs::remove(out);
        request(what + " " + quote(out.string()));
        return wait_for([&] { return fs::exists(out); }, 5s);
    }
    static std::string page_text() {
        const fs::path out = root_ / "page.txt";
        return ask("--page-text", out) ? read_file(out) : std::string();
    }
    // Follows a link through the view, as the page does.
    static void follow(const std::string& link) { request(quote(link)); }
    // Follows a folder link again until the page shows `text` (the engine may still be copying).
    static bool browse_until_shown(const std::string& browse, const std::string& text) {
        return wait_for(
            [&] {
                follow(browse);
                std::this_thread::sleep_for(300ms);
                return page_text().find(text) != std::string::npos;
            },
            30s);
    }
    // Like browse_until_shown, for a folder whose rows the page draws a slice at a time: a
    // listing still being drawn ("Showing N of M") is not asked for again, so it can finish.
    static bool browse_until_drawn(const std::string& browse, const std::string& text,
                                   std::string& seen, std::chrono::seconds limit) {
        auto asked = Clock::now();
        follow(browse);
        return wait_for(
            [&] {
                seen = page_text();
                if (seen.find(text) != std::string::npos) return true;
                if (seen.find("Showing ") == std::string::npos && Clock::now() - asked > 1s) {
                    asked = Clock::now();
                    follow(browse);  // drawn whole, but the engine has not copied everything yet
                }
                return false;
            },
            limit);
    }
    static ::testing::AssertionResult show(const std::string& page) {
        request("--show " + page);
        std::string text;
        if (wait_for([&] { return (text = page_text()).find("page: " + page + "\nfilled: 1") != std::string::npos; }, 20s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "page " << page << " not shown; the page reads:\n" << text;
    }
    // Clicks an element of the page with the mouse, as a user would.
    static bool click_on(const std::string& selector) {
        const fs::path out = root_ / "where.txt";
        if (!ask("--locate " + quote(selector), out)) return false;
        int x = -1, y = -1;
        std::istringstream(read_file(out)) >> x >> y;
        if (x < 0 || y < 0) return false;
        return sh("xdotool search --sync --onlyvisible --name '^Backup$' windowfocus --sync mousemove --window %1 " +
                  std::to_string(x) + " " + std::to_string(y) + " click 1") == 0;
    }
    static void snapshot(const std::string& name) {
        const fs::path out = artefacts_ / (name + ".png");
        ASSERT_TRUE(ask("--screenshot", out)) << name;
        EXPECT_GT(fs::file_size(out), 1000u) << name;
    }
    // The number that follows `label` (after white space), or -1.
    static int number_after(const std::string& text, const std::string& label) {
        std::size_t at = text.find(label);
        if (at == std::string::npos) return -1;
        at = text.find_first_not_of(" \t\n", at + label.size());
        if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(text[at]))) return -1;
        return std::stoi(text.substr(at));
    }

    static inline std::string bin_, display_;
    static inline fs::path root_, home_, artefacts_;
    static inline int xvfb_pid_ = 0, host_pid_ = 0;
    static inline std::vector<int> engine_pids_;
    static inline double launch_to_live_ = 0;
};

}  // namespace backup_e2e
