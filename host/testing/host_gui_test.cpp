// The host driven for real under a virtual display, with the test plug-in.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <thread>

#include "host/handover.h"
#include "host/testing/host_fixture.h"
#include "host/testing/x11_close.h"
#include "platform/process/process.h"

extern char** environ;

namespace host::testing {
namespace {

namespace fs = std::filesystem;

std::string page_uri(const fs::path& install, const std::string& relative) {
    return "file://" + (install / relative).string();
}

// The calls of one kind, in order, as "product arg0 arg1 ...".
std::vector<std::string> only(const std::vector<Call>& calls, const std::string& name,
                              std::size_t from = 0) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < calls.size(); ++i) {
        if (calls[i].name != name) continue;
        std::string text = calls[i].product;
        for (const auto& a : calls[i].args) text += " " + a;
        out.push_back(text);
    }
    return out;
}

// What a picture of the test product's page shows where it matters.
struct PageShot {
    int width = 0, banner = 0, background = 0;
    bool frame_painted = false;  // the frame's link text in the frame's top left corner
    bool settled() const { return banner == 0xc03020 && frame_painted; }
};

class HostGuiTest : public HostFixture {
  protected:
    // A picture of the window, saved as `shot`, once the page has painted. The view
    // paints a moment after the load and the frame may paint later than the page: a
    // few tries give them that moment.
    PageShot settled_shot(const fs::path& shot) {
        PageShot seen;
        for (int attempt = 0; attempt < 20 && !seen.settled(); ++attempt) {
            if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const std::size_t from = calls().size();
            run({"/", "shot", shot.string()});
            wait_call_from(from, [](const Call& c) { return c.name == "Shot"; });
            GError* error = nullptr;
            GdkPixbuf* image = gdk_pixbuf_new_from_file(shot.c_str(), &error);
            if (!image) {
                ADD_FAILURE() << (error ? error->message : "no picture");
                if (error) g_error_free(error);
                return seen;
            }
            const guchar* pixels = gdk_pixbuf_get_pixels(image);
            const int stride = gdk_pixbuf_get_rowstride(image);
            const int channels = gdk_pixbuf_get_n_channels(image);
            auto pixel = [&](int x, int y) {
                const guchar* p = pixels + y * stride + x * channels;
                return (p[0] << 16) | (p[1] << 8) | p[2];
            };
            seen.width = gdk_pixbuf_get_width(image);
            seen.banner = pixel(300, 10);
            seen.background = pixel(700, 300);
            seen.frame_painted = false;
            for (int y = 205; y < 228 && !seen.frame_painted; ++y)
                for (int x = 8; x < 140 && !seen.frame_painted; ++x)
                    seen.frame_painted = pixel(x, y) != 0xffffff;
            g_object_unref(image);
        }
        return seen;
    }
};

TEST_F(HostGuiTest, StartsWithTheNamedProductAndShowsItsPage) {
    start({"/p", "TestProduct"});
    wait_loaded("html/TestProduct/index.html");
    const auto all = calls();
    const std::string main_page = page_uri(install_, "html/TestProduct/index.html");
    const std::vector<std::string> expected_start = {
        "Activate", "Attach", "OnBeforeNavigate"};
    ASSERT_GE(all.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(all[i].name, expected_start[i]);
    EXPECT_EQ(all[0].arg(0), install_.string());
    EXPECT_EQ(all[2].arg(0), main_page);
    EXPECT_EQ(all[2].arg(1), "nodoc");  // no document before the first page
    // The frame reports its load before the page does; each load is followed by the
    // command line.
    EXPECT_EQ(only(all, "OnPageLoaded"),
              (std::vector<std::string>{
                  "TestProduct " + page_uri(install_, "html/TestProduct/frame.html") + " TestProduct main",
                  "TestProduct " + main_page + " TestProduct main"}));
    const auto loads = only(all, "OnCommandLine");
    ASSERT_FALSE(loads.empty());
    EXPECT_NE(loads[0].find("product /p TestProduct"), std::string::npos) << loads[0];

    EXPECT_EQ(eval("document.getElementById('text').textContent"), "Hello from TestProduct");
    EXPECT_EQ(eval("document.title + '|' + location.href"), "TestProduct main|" + main_page);
    const std::string window = window_id("TestProduct");
    const std::string geometry = output_of({"/usr/bin/xdotool", "getwindowgeometry", "--shell", window});
    EXPECT_NE(geometry.find("WIDTH=800\nHEIGHT=560"), std::string::npos) << geometry;

    // The window as the user sees it: the page's red banner at the top, white below.
    const fs::path shot = root_ / "first-page.png";
    const PageShot seen = settled_shot(shot);
    EXPECT_EQ(seen.width, 800);
    EXPECT_EQ(seen.banner, 0xc03020);
    EXPECT_EQ(seen.background, 0xffffff);
    fs::create_directories(HOST_TEST_ARTIFACTS);
    fs::copy_file(shot, fs::path(HOST_TEST_ARTIFACTS) / "host-first-page.png",
                  fs::copy_options::overwrite_existing);
}

TEST_F(HostGuiTest, CommandLinesChooseTheFirstPage) {
    struct Case {
        std::vector<std::string> args;
        int exits;                 // -1: keeps running
        std::string first_loaded;  // the first page the product loads ("" none)
        bool start_page;           // shown through the start page (its link picks the product)
    };
    const Case cases[] = {
        {{"/P", "testproduct"}, -1, "html/TestProduct/index.html", false},
        {{"/p"}, 1, "", false},
        {{"/P"}, -1, "html/TestProduct/index.html", true},
        {{"TestProduct"}, -1, "html/TestProduct/index.html", true},
        // A name that could leave the installation is no product: nothing is shown.
        {{"/p", "../TestProduct"}, -1, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        fs::remove(record_);
        const pid_t host = start(c.args);
        if (c.exits >= 0) {
            EXPECT_EQ(wait_exit(host), c.exits);
            EXPECT_TRUE(calls().empty());
            continue;
        }
        if (c.first_loaded.empty()) {
            // Nothing was shown: the first calls come from a product named afterwards.
            ASSERT_TRUE(wait_instance(host));
            EXPECT_EQ(run({"TestProduct"}), 0);
            wait_call("OnPageLoaded", page_uri(install_, "html/TestProduct/index.html"));
            const auto all = calls();
            ASSERT_GE(all.size(), 3u);
            EXPECT_EQ(all[0].name, "Activate");
            EXPECT_EQ(all[1].name, "Attach");
            EXPECT_EQ(all[2].arg(0), page_uri(install_, "html/TestProduct/index.html"));
            EXPECT_EQ(stop(host), 0);
            continue;
        }
        wait_call("OnPageLoaded", page_uri(install_, c.first_loaded));
        const auto all = calls();
        ASSERT_FALSE(all.empty());
        // The start page, opened with no product, reaches no plug-in; its app: link does.
        EXPECT_EQ(all[0].name, "Activate");
        if (!c.start_page) {
            EXPECT_EQ(all[0].product, "TestProduct");
        }
        EXPECT_EQ(stop(host), 0);
    }
}

TEST_F(HostGuiTest, SecondLaunchHandsOverItsLine) {
    const pid_t host = start({"/p", "TestProduct"});
    wait_loaded("html/TestProduct/index.html");

    // A product name alone: that product is shown.
    std::size_t from = calls().size();
    EXPECT_EQ(run({"Other"}), 0);
    wait_call_from(from, [](const Call& c) { return c.product == "Other" && c.name == "OnCommandLine"; });
    auto all = calls();
    EXPECT_EQ(only(all, "Activate", from), (std::vector<std::string>{"Other " + install_.string()}));
    EXPECT_TRUE(only(all, "OnForwardedCommandLine", from).empty());

    // "/p" alone names a product "/p": none, and no page is opened for it.
    from = calls().size();
    EXPECT_EQ(run({"/p"}), 0);
    EXPECT_EQ(eval("location.href"), page_uri(install_, "html/Other/index.html"));
    all = calls();
    EXPECT_TRUE(only(all, "Activate", from).empty());
    EXPECT_TRUE(only(all, "OnBeforeNavigate", from).empty());

    // "/p TestProduct extra": shown, and the whole line goes to the page handler.
    from = calls().size();
    EXPECT_EQ(run({"/p", "TestProduct", "extra"}), 0);
    wait_call_from(from, [&](const Call& c) {
        return c.product == "TestProduct" && c.name == "OnCommandLine";
    });
    all = calls();
    const auto forwarded = only(all, "OnForwardedCommandLine", from);
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0], "TestProduct " + (install_ / "product").string() + " /p TestProduct extra");
    EXPECT_EQ(only(all, "Activate", from), (std::vector<std::string>{"TestProduct " + install_.string()}));

    // The running host stays the only one.
    EXPECT_EQ(::kill(host, 0), 0);
    EXPECT_EQ(stop(host), 0);
}

// A copy of this program placed in an installation and started with
// HOST_TEST_IDLE_SOCKET set is a program of that installation that connects to the
// host's instance socket 12 times, says so on stdout, and then sends nothing until its
// stdin closes: what a stuck or hostile program of the installation leaves behind.
[[maybe_unused]] const bool idle_connector = [] {
    const char* socket = std::getenv("HOST_TEST_IDLE_SOCKET");
    if (socket == nullptr) return false;
    std::vector<int> idle;
    for (int i = 0; i < 12; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket, sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
        idle.push_back(fd);
    }
    if (::write(STDOUT_FILENO, "connected\n", 10) != 10) ::_exit(1);
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    ::_exit(0);
}();

TEST_F(HostGuiTest, SecondLaunchGetsThroughWhileIdleConnectionsAreOpen) {
    const pid_t host = start({"/p", "TestProduct"});
    wait_loaded("html/TestProduct/index.html");
    fs::path socket;
    for (const auto& entry : fs::directory_iterator(root_ / "run" / "quorvex")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("ZEWUI-") && !name.ends_with(".lock")) socket = entry.path();
    }
    ASSERT_FALSE(socket.empty());
    const fs::path connector = install_ / "idle-connector";
    fs::copy_file("/proc/self/exe", connector);
    int to_connector[2], from_connector[2];
    ASSERT_EQ(::pipe(to_connector), 0);
    ASSERT_EQ(::pipe(from_connector), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_connector[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_connector[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, to_connector[1]);
    posix_spawn_file_actions_addclose(&actions, from_connector[0]);
    std::vector<std::string> variables{"HOST_TEST_IDLE_SOCKET=" + socket.string()};
    for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = connector.string();
    char* argv[] = {program.data(), nullptr};
    pid_t idle = -1;
    ASSERT_EQ(::posix_spawn(&idle, argv[0], &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_connector[0]);
    ::close(from_connector[1]);
    char said[16] = {};
    ASSERT_EQ(::read(from_connector[0], said, sizeof said), 10) << "the connections were not made";

    const std::size_t from = calls().size();
    EXPECT_EQ(run({"Other"}), 0);
    wait_call_from(from,
                   [](const Call& c) { return c.product == "Other" && c.name == "OnCommandLine"; });
    ::close(to_connector[1]);
    ::close(from_connector[0]);
    EXPECT_EQ(wait_exit(idle), 0);
    EXPECT_EQ(stop(host), 0);
}

TEST_F(HostGuiTest, LinksAndMessagesReachThePlugin) {
    start({"/p", "TestProduct"});
    wait_loaded("html/TestProduct/index.html");

    // A real click on the big link.
    const std::string window = window_id("TestProduct");
    output_of({"/usr/bin/xdotool", "mousemove", "--window", window, "100", "85", "click", "1"});
    wait_call("OnClick", "save,now");

    for (const char* id : {"cb1", "cb2", "cb3", "cb4", "cb5"}) click(id);
    wait_call([](const Call& c) { return c.name == "OnCheckbox" && c.arg(0).empty(); });
    EXPECT_EQ(only(calls(), "OnCheckbox"),
              (std::vector<std::string>{"TestProduct opt1 true", "TestProduct opt1 false",
                                        "TestProduct opt1 false", "TestProduct opt1 true",
                                        "TestProduct  false"}));

    // Messages from another thread run on the GUI thread; the send waits for its answer.
    click("post");
    wait_call("OnPulse");
    auto all = calls();
    EXPECT_EQ(only(all, "OnCallback"), (std::vector<std::string>{"TestProduct 11 22 gui"}));
    EXPECT_EQ(only(all, "OnCallback2"), (std::vector<std::string>{"TestProduct 33 44 gui"}));
    EXPECT_EQ(only(all, "SendAnswered"), (std::vector<std::string>{"TestProduct 0"}));
    EXPECT_EQ(only(all, "OnPulse"), (std::vector<std::string>{"TestProduct gui"}));

    // app:.. names no product: nothing is activated or opened.
    std::size_t from = calls().size();
    click("dotdot");
    EXPECT_EQ(eval("location.href"), page_uri(install_, "html/TestProduct/index.html"));
    all = calls();
    EXPECT_TRUE(only(all, "Activate", from).empty());
    EXPECT_EQ(only(all, "OnBeforeNavigate", from).size(), 1u);
    EXPECT_TRUE(only(all, "OnPageLoaded", from).empty());

    click("app");
    wait_call([](const Call& c) { return c.product == "Other" && c.name == "OnPageLoaded"; });
    EXPECT_EQ(eval("document.getElementById('text').textContent"), "Other product");

    // Back to the test product, then a page opened by name through the private message.
    from = calls().size();
    click("back");
    wait_call_from(from, [](const Call& c) {
        return c.product == "TestProduct" && c.name == "OnCommandLine";
    });
    click("nav");
    wait_call("OnPageLoaded", "html/TestProduct/second.html");
    EXPECT_EQ(eval("document.getElementById('text').textContent"), "Second page");
}

TEST_F(HostGuiTest, HostLinksOfOutsidePagesAreIgnoredAndNavigationsCanBeRefused) {
    ::setenv("QUORVEX_TEST_REFUSE", "inst/html/index.html", 1);
    start({"/p", "TestProduct"});
    wait_loaded("html/TestProduct/index.html");

    // The handler refuses the start page: the view stays where it was.
    std::size_t from = calls().size();
    click("start");
    wait_call("OnBeforeNavigate", page_uri(install_, "html/index.html"));
    EXPECT_EQ(eval("location.href"), page_uri(install_, "html/TestProduct/index.html"));
    EXPECT_TRUE(only(calls(), "OnPageLoaded", from).empty());

    click("outside");
    wait_call("OnPageLoaded", "outside/evil.html");
    from = calls().size();
    for (const char* id : {"purge", "cb", "app"}) click(id);
    EXPECT_EQ(eval("document.getElementById('text').textContent"),
              "A page outside the installation's html folder");
    const auto all = calls();
    // The handler still hears of the navigations; none is acted on.
    EXPECT_EQ(only(all, "OnBeforeNavigate", from).size(), 3u);
    EXPECT_TRUE(only(all, "OnClick", from).empty());
    EXPECT_TRUE(only(all, "OnCheckbox", from).empty());
    EXPECT_TRUE(only(all, "Activate", from).empty());
}

TEST_F(HostGuiTest, CloseBoxIsRefusedAndHeldBackKeysNeverReachThePage) {
    const pid_t host = start({"/p", "TestProduct"});
    wait_loaded("html/TestProduct/index.html");
    const std::string window = window_id("TestProduct");

    ASSERT_TRUE(send_close_request(window));
    wait_call("OnCloseRequest");
    EXPECT_EQ(eval("1 + 1"), "2");
    EXPECT_EQ(only(calls(), "OnCloseRequest").size(), 1u);
    EXPECT_EQ(window_id("TestProduct"), window);

    // Focus into the page, then real key presses.
    output_of({"/usr/bin/xdotool", "mousemove", "--window", window, "600", "400", "click", "1"});
    output_of({"/usr/bin/xdotool", "key", "--delay", "30", "ctrl+p", "F5", "ctrl+s", "ctrl+a",
               "ctrl+o", "ctrl+5", "x", "ctrl+KP_5", "F6"});
    wait_call("OnPreTranslate", "0xffc3");  // F6, the last key
    EXPECT_EQ(eval("window.seenKeys.join(',')"), "x,F6");
    const auto keys = only(calls(), "OnPreTranslate");
    for (const char* held : {"0x70", "0xffc2", "0x73", "0x61", "0x6f", "0x35", "0xffb5"})
        EXPECT_EQ(std::count(keys.begin(), keys.end(), std::string("TestProduct ") + held), 0) << held;
    EXPECT_EQ(std::count(keys.begin(), keys.end(), std::string("TestProduct 0x78")), 1);
    EXPECT_EQ(stop(host), 0);
}

// The processes that run a host's pages.
std::vector<int> page_processes_of(pid_t host) {
    std::vector<int> pids;
    for (const auto& entry : platform::process::list_processes())
        if (entry.parent_pid == host && entry.base_name == "WebKitWebProcess")
            pids.push_back(entry.pid);
    return pids;
}

TEST_F(HostGuiTest, PageComesBackWhenItsProcessDiesButNotForever) {
    const pid_t host = start({"/p", "TestProduct"});
    wait_loaded("html/TestProduct/index.html");
    const std::string main_page = page_uri(install_, "html/TestProduct/index.html");
    auto kill_page_processes = [&] {
        const std::vector<int> pids = page_processes_of(host);
        EXPECT_FALSE(pids.empty());
        for (int pid : pids) {
            std::error_code error;
            EXPECT_TRUE(platform::process::terminate(pid, error)) << error.message();
        }
        EXPECT_TRUE(platform::process::wait_until_ended(pids, std::chrono::seconds(5)));
        return pids;
    };
    auto main_page_loaded = [&main_page](const Call& c) {
        return c.name == "OnPageLoaded" && c.arg(0) == main_page;
    };

    // Each time, the page is loaded again in a new process and the plug-in is told of the
    // load as of any other.
    for (int restart = 1; restart <= 3; ++restart) {
        SCOPED_TRACE(restart);
        const std::size_t from = calls().size();
        const std::vector<int> killed = kill_page_processes();
        wait_call_from(from, main_page_loaded);
        EXPECT_EQ(eval("document.getElementById('text').textContent"), "Hello from TestProduct");
        const std::vector<int> now = page_processes_of(host);
        ASSERT_FALSE(now.empty());
        for (int pid : now) EXPECT_EQ(std::count(killed.begin(), killed.end(), pid), 0);
        if (restart == 1) {
            // And the user sees it again.
            const fs::path shot = root_ / "after-restart.png";
            EXPECT_TRUE(settled_shot(shot).settled());
            fs::create_directories(HOST_TEST_ARTIFACTS);
            fs::copy_file(shot, fs::path(HOST_TEST_ARTIFACTS) / "host-page-after-restart.png",
                          fs::copy_options::overwrite_existing);
        }
    }

    // A fourth death within the minute: a page that keeps dying is not loaded again, and
    // the host itself goes on.
    const std::size_t from = calls().size();
    kill_page_processes();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto after = calls();
    EXPECT_EQ(std::count_if(after.begin() + static_cast<std::ptrdiff_t>(from), after.end(),
                            main_page_loaded),
              0);
    EXPECT_TRUE(page_processes_of(host).empty());
    EXPECT_EQ(stop(host), 0);
}

TEST_F(HostGuiTest, EndsWithZeroOnSigtermAndUnloadsOnlyAtTheLoopsEnd) {
    pid_t host = start({"/p", "TestProduct"});
    wait_loaded("html/TestProduct/index.html");
    EXPECT_EQ(stop(host), 0);
    EXPECT_TRUE(only(calls(), "Unload").empty());

    fs::remove(record_);
    host = start({"/p", "TestProduct"});
    wait_loaded("html/TestProduct/index.html");
    click("quit");
    EXPECT_EQ(wait_exit(host), 0);
    // Every loaded product hears that the host ends.
    auto unloads = only(calls(), "Unload");
    std::sort(unloads.begin(), unloads.end());
    EXPECT_EQ(unloads, (std::vector<std::string>{"Other", "TestProduct"}));
}

}  // namespace
}  // namespace host::testing

namespace host::testing {
namespace {

std::filesystem::path updater_program() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "updater";
}

class HandOverGuiTest : public HostFixture {
protected:
    host::HandOverObjects& objects() {
        if (!objects_) objects_ = std::make_unique<host::HandOverObjects>(root_ / "run" / "quorvex");
        return *objects_;
    }
    std::int32_t count() { return platform::ipc::interlocked_read(&objects().running()->count); }
    bool wait_count(std::int32_t expected) {
        for (int i = 0; i < 1500 && count() != expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return count() == expected;
    }
    // Hosts the updater started are no children of ours: end them through the table.
    void TearDown() override {
        if (objects_) {
            std::error_code ignored;  // ended meanwhile: nothing to ask
            for (const auto& h : objects_->running()->hosts)
                if (h.pid > 0 && platform::ipc::process_start_time(h.pid) == h.start_time)
                    platform::process::ask_to_end(h.pid, ignored);
        }
        objects_.reset();
        HostFixture::TearDown();
    }
    std::unique_ptr<host::HandOverObjects> objects_;
};

TEST_F(HandOverGuiTest, UpdaterStopsEveryHostAndRestartsThem) {
    const std::vector<fs::path> installs{install_, make_installation("inst2"), make_installation("inst3")};
    std::vector<pid_t> hosts;
    for (const auto& install : installs) {
        hosts.push_back(start({"/p", "TestProduct"}, install));
        wait_call("OnPageLoaded", page_uri(install, "html/TestProduct/index.html"));
    }
    EXPECT_EQ(count(), 3);

    const std::size_t from = calls().size();
    int updater_exit = -1;
    const std::string out = output_of({updater_program().string(), installs[0].string(),
                                       installs[1].string(), installs[2].string()},
                                      &updater_exit);
    EXPECT_EQ(updater_exit, 0) << out;
    for (pid_t host : hosts) EXPECT_EQ(wait_exit(host), 0);
    // Each folder's host started again from its own line (through the start page).
    for (const auto& install : installs) {
        const auto at = wait_call_from(from, [&](const Call& c) {
            return c.name == "Activate" && c.arg(0) == install.string();
        });
        if (at >= calls().size()) {
            for (const auto& c : calls()) std::cerr << c.product << " " << c.name << " " << c.arg(0) << "\n";
            std::cerr << out << "\n";
        }
        EXPECT_FALSE(fs::exists(install / "update.cmd"));
    }
    EXPECT_TRUE(wait_count(3));
    EXPECT_FALSE(objects().stop_client.is_set());
    EXPECT_FALSE(objects().stop_server.is_set());
}

TEST_F(HandOverGuiTest, EndedHostsLeaveTheCountAndKilledOnesDoNotHoldTheUpdater) {
    const fs::path second_install = make_installation("inst2");
    const pid_t first = start({"/p", "TestProduct"});
    wait_loaded("html/TestProduct/index.html");
    const pid_t second = start({"/p", "TestProduct"}, second_install);
    wait_call("OnPageLoaded", page_uri(second_install, "html/TestProduct/index.html"));
    EXPECT_EQ(count(), 2);

    EXPECT_EQ(stop(first), 0);
    EXPECT_EQ(count(), 1);
    ::kill(second, SIGKILL);
    EXPECT_EQ(wait_exit(second), 128 + SIGKILL);
    EXPECT_EQ(count(), 1);  // it had no chance to leave

    const auto started = std::chrono::steady_clock::now();
    int updater_exit = -1;
    const std::string out = output_of({updater_program().string(), "--wait", "60",
                                       install_.string(), second_install.string()},
                                      &updater_exit);
    EXPECT_EQ(updater_exit, 0) << out;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(objects().stop_client.is_set());

    // The next host finds no live counted host and starts the count afresh.
    start({"/p", "TestProduct"});
    EXPECT_TRUE(wait_count(1));
}

TEST_F(HandOverGuiTest, AStopRequestLeftByAKilledUpdaterEndsNoLaterHost) {
    // A host that cannot hand over keeps running, and the updater that asked is gone.
    const fs::path odd = make_installation("line\nbreak");
    const pid_t stuck = start({"/p", "TestProduct"}, odd);
    wait_call("OnPageLoaded", "line%0Abreak/html/TestProduct/index.html");
    objects().stop_client.set();

    const pid_t next = start({"/p", "TestProduct"});
    wait_loaded("html/TestProduct/index.html");
    EXPECT_EQ(::kill(next, 0), 0);
    EXPECT_FALSE(fs::exists(install_ / "update.cmd"));
    EXPECT_FALSE(objects().stop_client.is_set());
    EXPECT_TRUE(wait_count(2));
    EXPECT_EQ(stop(next), 0);
    EXPECT_EQ(stop(stuck), 0);
}

TEST_F(HandOverGuiTest, HostWhosePathBreaksALineKeepsRunningAndTheUpdaterGivesUp) {
    // A restart line for this path would add a line of its own to update.cmd.
    const fs::path odd = make_installation("line\nbreak");
    const pid_t host = start({"/p", "TestProduct"}, odd);
    wait_call("OnPageLoaded", "line%0Abreak/html/TestProduct/index.html");
    EXPECT_EQ(count(), 1);

    int updater_exit = -1;
    const std::string out =
        output_of({updater_program().string(), "--wait", "2", odd.string()}, &updater_exit);
    EXPECT_EQ(updater_exit, 1);
    EXPECT_NE(out.find("did not stop within 2 s"), std::string::npos) << out;
    // Nothing appended, the host still runs and is still counted; no stop request is left.
    EXPECT_FALSE(fs::exists(odd / "update.cmd"));
    EXPECT_EQ(::kill(host, 0), 0);
    EXPECT_EQ(count(), 1);
    EXPECT_FALSE(objects().stop_client.is_set());
    EXPECT_NE(output_of({"/bin/cat", (root_ / "host-output.txt").string()}).find("line break"),
              std::string::npos);
    EXPECT_EQ(stop(host), 0);
    EXPECT_EQ(count(), 0);
}

}  // namespace
}  // namespace host::testing
