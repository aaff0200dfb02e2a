// The Backup product end to end: the host program with the plug-in on a virtual display,
// the real agent and the engine stand-in, all in a private data folder. The page is
// driven by real key presses (xdotool) and by following its own links through the
// view; what it shows is read back from the page, and each page is saved as a picture.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cctype>
#include <sstream>
#include <thread>

#include "platform/process/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::string quote(const std::string& s) { return "'" + s + "'"; }  // test paths hold no quote

// A value for a page link's query: everything but letters, digits and "/._-" as %XX.
std::string link_value(const std::string& s) {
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

bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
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

TEST_F(BackupEndToEnd, ProtectChangeRestoreAndBringBackADeletedFile) {
    snapshot("dashboard");

    // A remote location first, so the files are replicated there as well.
    ASSERT_TRUE(show("settings"));
    const fs::path remote = root_ / "remote";
    fs::create_directories(remote);
    follow("click:remotelocation?server=" + remote.string() + "&name=laptop");
    ASSERT_TRUE(wait_for([&] { return page_text().find("The settings were saved.") != std::string::npos; }, 15s))
        << page_text();
    follow("checkbox:remote,true");
    ASSERT_TRUE(wait_for(
        [&] {
            const std::string t = page_text();
            return t.find("Remote backup is on.") != std::string::npos ||
                   t.find("not available with this version") != std::string::npos;
        },
        15s))
        << page_text();
    const bool remote_backup = page_text().find("not available with this version") == std::string::npos;

    const fs::path docs = root_ / "docs";
    fs::create_directories(docs);
    write_file(docs / "a.txt", "first version\n");
    write_file(docs / "b.txt", "keep me\n");

    // Type the folder into the page's field and press Enter, as a user would.
    ASSERT_TRUE(show("folders"));
    // A click in the field first: keys typed before the field has the focus are lost.
    ASSERT_TRUE(click_on("#add-backup"));
    sh("xdotool type --delay 5 " + quote(docs.string()) + " && xdotool key Return");
    ASSERT_TRUE(wait_for([&] { return page_text().find(docs.string() + "\t") != std::string::npos; }, 20s))
        << page_text();
    snapshot("folders");

    ASSERT_TRUE(show("dashboard"));
    ASSERT_TRUE(wait_for([&] { return number_after(page_text(), "Protected files") >= 2; }, 30s)) << page_text();
    snapshot("dashboard-protected");
    EXPECT_TRUE(wait_for([&] { return page_text().find("Top of the chart ") != std::string::npos; }, 10s))
        << page_text();  // the space chart's caption, once two samples are in

    // A change makes a second version.
    std::this_thread::sleep_for(1100ms);  // the pool keeps whole seconds
    write_file(docs / "a.txt", "second version, longer\n");
    ASSERT_TRUE(show("restore"));
    const std::string browse = "click:browse?pool=local&dir=" + docs.string();
    ASSERT_TRUE(wait_for(
        [&] {
            follow(browse);
            std::this_thread::sleep_for(300ms);
            const std::string t = page_text();
            return t.find(" · 14 B Restore") != std::string::npos && t.find(" · 23 B Restore") != std::string::npos;
        },
        30s))
        << page_text();
    snapshot("restore");

    // The older version, to a folder of its own, byte for byte.
    const fs::path out = root_ / "out";
    fs::create_directories(out);
    follow("click:restore?pool=local&file=" + docs.string() + "/a.txt&version=-1&to=" + out.string());
    ASSERT_TRUE(wait_for([&] { return fs::exists(out / "a.txt") && read_file(out / "a.txt") == "first version\n"; }, 20s))
        << read_file(out / "a.txt") << page_text();
    EXPECT_EQ(read_file(docs / "a.txt"), "second version, longer\n");

    // A deleted file comes back with "restore deleted files".
    if (!remote_backup) GTEST_SKIP() << "the agent cannot switch remote backup on yet";
    fs::remove(docs / "b.txt");
    ASSERT_TRUE(wait_for(
        [&] {
            follow("click:restoredeleted?pool=remote&dir=" + docs.string() + "&to=");
            std::this_thread::sleep_for(500ms);
            return fs::exists(docs / "b.txt");
        },
        40s))
        << page_text();
    EXPECT_TRUE(wait_for([&] { return read_file(docs / "b.txt") == "keep me\n"; }, 5s));

    ASSERT_TRUE(show("settings"));
    snapshot("settings");
}

TEST_F(BackupEndToEnd, BadInputShowsTheReasonAndChangesNothing) {
    ASSERT_TRUE(show("folders"));
    const std::string before = page_text();
    const struct {
        std::string link, reason;
    } cases[] = {
        {"click:add?list=backup&path=/nonexistent/folder", "does not exist"},
        {"click:add?list=backup&path=/tmp/a%0Ab", "may not contain control characters"},
    };
    for (const auto& c : cases) {
        follow(c.link);
        EXPECT_TRUE(wait_for([&] { return page_text().find(c.reason) != std::string::npos; }, 10s)) << c.link;
    }
    const std::string after = page_text();
    EXPECT_EQ(after.find("/nonexistent/folder\t"), std::string::npos);
    EXPECT_EQ(after.find("/tmp/a\"b\t"), std::string::npos);

    ASSERT_TRUE(show("settings"));
    follow("click:remotelocation?server=&name=laptop");
    EXPECT_TRUE(wait_for([&] { return page_text().find("Enter the server address") != std::string::npos; }, 10s));
}

TEST_F(BackupEndToEnd, RemovingFromAListAsksFirst) {
    const fs::path kept = root_ / "kept";
    fs::create_directories(kept);
    ASSERT_TRUE(show("folders"));
    follow("click:add?list=exclusion&path=" + kept.string());
    const std::string row = kept.string() + "\t";
    ASSERT_TRUE(wait_for([&] { return page_text().find(row) != std::string::npos; }, 10s)) << page_text();

    // "No" keeps the item; "Yes" removes it.
    const std::string question = "Remove " + kept.string() + " from this list?";
    for (const char* answer : {"#confirm-no", "#confirm-yes"}) {
        ASSERT_TRUE(click_on("#list-exclusion button"));
        ASSERT_TRUE(wait_for([&] { return page_text().find(question) != std::string::npos; }, 10s)) << page_text();
        if (std::string(answer) == "#confirm-yes") snapshot("folders-confirm");
        ASSERT_TRUE(click_on(answer));
        ASSERT_TRUE(wait_for([&] { return page_text().find(question) == std::string::npos; }, 10s)) << page_text();
        if (std::string(answer) == "#confirm-no") {
            EXPECT_NE(page_text().find(row), std::string::npos);
        }
    }
    EXPECT_TRUE(wait_for([&] { return page_text().find(row) == std::string::npos; }, 10s)) << page_text();
    EXPECT_TRUE(fs::exists(kept));  // removed from the list, not from the disk
}

// A folder of many files reaches the restore page in several pieces (a first short one,
// then larger ones); every piece must add to the table, none replace or repeat another.
// Last in this file: its files count on the dashboard the other tests read.
TEST_F(BackupEndToEnd, RestorePageListsAFolderOfManyFilesWhole) {
    constexpr int files = 2500;  // pieces of 200, 2000 and 300 rows
    const fs::path many = root_ / "many";
    fs::create_directories(many);
    auto name = [](int i) {
        std::string n = std::to_string(i);
        return "f" + std::string(4 - n.size(), '0') + n + ".txt";
    };
    for (int i = 0; i < files; ++i) write_file(many / name(i), "file " + std::to_string(i) + "\n");
    ASSERT_TRUE(show("folders"));
    follow("click:add?list=backup&path=" + many.string());
    ASSERT_TRUE(wait_for([&] { return page_text().find(many.string() + "\t") != std::string::npos; }, 20s))
        << page_text();

    ASSERT_TRUE(show("restore"));
    const std::string whole = std::to_string(files) + " entries";
    std::string text;
    ASSERT_TRUE(wait_for(
        [&] {
            follow("click:browse?pool=local&dir=" + many.string());
            std::this_thread::sleep_for(1s);
            return (text = page_text()).find(whole) != std::string::npos;
        },
        90s))
        << text.substr(0, 2000);
    snapshot("restore-many");

    // One row per file, each file once, in the listing's order (by name): a piece that
    // replaced the table would leave 300 rows, one added twice would show its files twice,
    // one put in the wrong place would break the order at a piece's edge.
    std::size_t rows = 0;
    for (std::size_t at = text.find("Restore newest"); at != std::string::npos;
         at = text.find("Restore newest", at + 1))
        ++rows;
    EXPECT_EQ(rows, std::size_t(files));
    std::size_t previous = 0;
    for (int i : {0, 199, 200, 2199, 2200, files - 1}) {
        const std::string row = "\n" + name(i);
        const std::size_t first = text.find(row);
        ASSERT_NE(first, std::string::npos) << name(i);
        EXPECT_EQ(text.find(row, first + 1), std::string::npos) << name(i) << " shown twice";
        EXPECT_GT(first, previous) << name(i) << " out of order";
        previous = first;
    }
}

TEST_F(BackupEndToEnd, AfterAHostRestartANameWithAnEqualsSignAndQuotesIsListedAndRestored) {
    const fs::path folder = root_ / "names";
    fs::create_directories(folder);
    const std::string name = "a=b \"q\".txt";
    write_file(folder / name, "odd name, whole\n");
    follow("click:add?list=backup&path=" + link_value(folder.string()));
    ASSERT_TRUE(show("restore"));
    const std::string browse = "click:browse?pool=local&dir=" + link_value(folder.string());
    ASSERT_TRUE(browse_until_shown(browse, name + "\tprotected")) << page_text();

    // A new host (and with it a new agent object) finds the same stored copies.
    stop_host();
    ASSERT_NO_FATAL_FAILURE(start_host());
    ASSERT_TRUE(show("restore"));
    ASSERT_TRUE(browse_until_shown(browse, name + "\tprotected")) << page_text();
    EXPECT_EQ(page_text().find("%3D"), std::string::npos) << page_text();
    snapshot("restore-after-restart");

    const fs::path out = root_ / "names-out";
    fs::create_directories(out);
    follow("click:restore?pool=local&file=" + link_value((folder / name).string()) +
           "&version=0&to=" + link_value(out.string()));
    ASSERT_TRUE(wait_for([&] { return read_file(out / name) == "odd name, whole\n"; }, 20s))
        << page_text();
    EXPECT_EQ(read_file(folder / name), "odd name, whole\n");
}

}  // namespace
