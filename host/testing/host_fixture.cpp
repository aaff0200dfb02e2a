#include "host/testing/host_fixture.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace host::testing {
namespace fs = std::filesystem;

namespace {

fs::path bin_folder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

pid_t spawn(const std::vector<std::string>& argv, const fs::path& out) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, sep)) parts.push_back(part);
    return parts;
}

}  // namespace

void HostFixture::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "quorvex-host-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    record_ = root_ / "calls.txt";
    for (const char* sub : {"home", "cache", "run"}) fs::create_directories(root_ / sub);
    ::chmod((root_ / "run").c_str(), 0700);
    ::setenv("QUORVEX_HOME", (root_ / "home").c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("QUORVEX_TEST_RECORD", record_.c_str(), 1);
    ::unsetenv("QUORVEX_TEST_REFUSE");
    install_ = make_installation("inst");
}

void HostFixture::TearDown() {
    for (pid_t pid : hosts_) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path HostFixture::make_installation(const std::string& name) {
    const fs::path install = root_ / name / "";
    const fs::path bin = bin_folder();
    fs::create_directories(install);
    fs::copy_file(bin / "product", install / "product");
    for (const auto& entry : fs::directory_iterator(bin)) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with("lib") && file.ends_with(".so"))
            fs::copy_file(entry.path(), install / file);
    }
    for (const char* product : {"TestProduct", "Other"}) {
        fs::create_directories(install / product);
        fs::copy_file(HOST_TEST_PLUGIN, install / product / (std::string(product) + ".so"));
    }
    fs::copy(HOST_TEST_PAGES "/html", install / "html", fs::copy_options::recursive);
    fs::copy(HOST_TEST_PAGES "/outside", install / "outside", fs::copy_options::recursive);
    // The product's icon: a small red square.
    GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
    gdk_pixbuf_fill(icon, 0xc03020ff);
    gdk_pixbuf_save(icon, (install / "TestProduct" / "TestProduct.ico").c_str(), "ico", nullptr,
                    nullptr);
    g_object_unref(icon);
    return install;
}

pid_t HostFixture::start(const std::vector<std::string>& args, fs::path install) {
    if (install.empty()) install = install_;
    std::vector<std::string> argv{(install / "product").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = spawn(argv, root_ / "host-output.txt");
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
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (done < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

int HostFixture::run(const std::vector<std::string>& args, fs::path install) {
    return wait_exit(start(args, std::move(install)));
}

int HostFixture::stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    return wait_exit(pid);
}

std::vector<Call> HostFixture::calls() const {
    std::vector<Call> result;
    std::ifstream in(record_);
    std::string line;
    while (std::getline(in, line)) {
        auto parts = split(line, '\t');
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
            return all.size();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::size_t HostFixture::wait_call(const std::string& name, const std::string& arg0) {
    return wait_call([&](const Call& c) {
        return c.name == name && (arg0.empty() || c.arg(0).find(arg0) != std::string::npos);
    });
}

std::string HostFixture::eval(const std::string& code) {
    const std::size_t before = calls().size();
    // The name "/" is no product: nothing is shown or opened for it. The code travels as
    // words (a quoted argument would keep its quotes in the forwarded text).
    std::vector<std::string> args{"/", "eval"};
    std::istringstream words(code);
    for (std::string word; words >> word;) args.push_back(word);
    EXPECT_EQ(run(args), 0);
    const std::size_t at = wait_call_from(before, [](const Call& c) { return c.name == "Eval"; });
    const auto all = calls();
    return at < all.size() ? all[at].arg(0) : std::string();
}

void HostFixture::click(const std::string& id) {
    eval("document.getElementById('" + id + "').click()");
}

std::string HostFixture::window_id(const std::string& title) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        int code = 0;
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
    const int fd = ::mkstemp(pattern);
    ::close(fd);
    const pid_t pid = spawn(argv, pattern);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(pattern);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(pattern);
    return out;
}

}  // namespace host::testing
