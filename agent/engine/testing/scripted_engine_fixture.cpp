/*
 * Gives every fixture test a QUORVEX_HOME of its own in a random temporary folder and drives the
 * scripted engine only through files in that home's script folder: replies and the shortcut are
 * written before a start, and recorded requests are read back afterwards. SetUp first waits until
 * no FilePathSrv.exe runs and port 9003 is free; TearDown stops this folder's engines, deletes the
 * home and puts the previous QUORVEX_HOME back. The fixture tells its own engines apart by
 * matching the pids file against running processes of that name. The sleeper from seams() never
 * sleeps: it records each pause and waits for the real event the pause stands for.
 */
#include "agent/engine/testing/scripted_engine_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "agent/engine/access_token.h"
#include "platform/process/process.h"
#include "platform/process/testing/loopback_port.h"
#include "platform/registry/registry.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace bf::testing {
namespace {

void write_file(const fs::path& path, const std::string& data) {
    // Parent folders are created here, so a reply or the shortcut can be set before any engine has
    // made the script folder's subfolders.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

std::string read_file(const fs::path& path) {
    // A missing file yields an empty string rather than an error, so request() of an index not yet
    // recorded returns three empty fields.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Real processes start and end asynchronously; poll them for a bounded time.
template <class Condition>
bool poll(Condition condition, std::chrono::milliseconds limit = 5s) {
    // Checks every 10 ms and once more after the limit, so a condition met during the last sleep
    // still counts; with the 5 s default that is at most 501 checks.
    for (auto waited = 0ms; waited < limit; waited += 10ms) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// Tests outside the fixture get a data root of their own as well, never the user's.
class private_home : public ::testing::Environment {
  public:
    // Registered as a global environment, so it runs once before any test; the random suffix keeps
    // concurrent test runners from sharing a home.
    void SetUp() override {
        std::random_device random;
        home_ = fs::temp_directory_path() / ("channel_tests_" + std::to_string(random()));
        fs::create_directories(home_);
        ::setenv("QUORVEX_HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

  private:
    fs::path home_;
};

// The registration happens during static initialisation, before the test runner starts any test;
// gtest takes ownership of the environment object.
[[maybe_unused]] const auto* const registered_home =
    ::testing::AddGlobalTestEnvironment(new private_home);

}  // namespace

void scripted_engine_test::SetUp() {
    // An unset QUORVEX_HOME is saved as an empty string, so TearDown then sets the variable to
    // empty rather than removing it.
    wait_until_none_runs();
    std::random_device random;
    home_ = fs::temp_directory_path() / ("channel_test_" + std::to_string(random()));
    fs::create_directories(script() / "replies");
    const char* previous = std::getenv("QUORVEX_HOME");
    previous_home_ = previous != nullptr ? previous : "";
    ::setenv("QUORVEX_HOME", home_.c_str(), 1);
}

void scripted_engine_test::TearDown() {
    // The engine is stopped before its folder is deleted, so nothing writes into the folder while
    // it is removed.
    stop_engine();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
    ::setenv("QUORVEX_HOME", previous_home_.c_str(), 1);
}

fs::path scripted_engine_test::engine_folder() { return QUORVEX_SCRIPTED_ENGINE_FOLDER; }

// The engine counts already recorded requests when it starts, so `index` keeps counting across
// restarts within one script folder.
void scripted_engine_test::set_reply(std::size_t index, const std::string& body) {
    write_file(script() / "replies" / std::to_string(index), body);
}

void scripted_engine_test::set_default_reply(const std::string& body) {
    write_file(script() / "replies" / "default", body);
}

void scripted_engine_test::set_shortcut(const std::string& content) {
    write_file(script() / "shortcut", content);
}

// Only .target files are counted because the engine writes the target last; a request whose
// headers and body exist but whose target does not is not counted yet.
std::size_t scripted_engine_test::request_count() const {
    std::size_t count = 0;
    if (!fs::exists(script() / "requests")) return 0;
    for (const auto& entry : fs::directory_iterator(script() / "requests")) {
        if (entry.path().extension() == ".target") ++count;
    }
    return count;
}

recorded_request scripted_engine_test::request(std::size_t index) const {
    const fs::path stem = script() / "requests" / std::to_string(index);
    return {read_file(stem.string() + ".target"), read_file(stem.string() + ".headers"),
            read_file(stem.string() + ".body")};
}

void scripted_engine_test::create_token_key(const std::u16string* token) {
    platform::registry::Key key;
    // A failed ASSERT here ends only this method, not the calling test; with a null `token` the
    // key is created without the value.
    ASSERT_EQ(platform::registry::Key::create(platform::registry::Hive::current_user,
                                              token_key_path, key),
              platform::registry::Status::ok);
    if (token != nullptr) {
        ASSERT_EQ(key.set_string(token_value_name, *token), platform::registry::Status::ok);
    }
}

void scripted_engine_test::fresh_script() {
    // The engine is stopped first so that none records into the folder being removed; `waits` is
    // cleared so each case checks only its own pauses.
    stop_engine();
    fs::remove_all(script());
    fs::create_directories(script() / "replies");
    waits.clear();
}

void scripted_engine_test::start_engine() {
    // Programs run outside the test runner's lock may hold the port for a while.
    const auto give_up = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < give_up) {
        fs::remove(script() / "ready");
        wait_until_none_runs();
        std::error_code error;
        const auto pid = platform::process::spawn(
            {(engine_folder() / "CDP" / "FilePathSrv.exe").string(), "-d"}, error);
        ASSERT_TRUE(pid.has_value()) << error.message();
        // Matches the spawned pid among processes of that name, so an engine that exited after
        // failing to bind ends the poll early instead of holding it for the full 30 s.
        const auto alive = [&] {
            const auto pids = platform::process::find_by_name("FilePathSrv.exe");
            return std::find(pids.begin(), pids.end(), *pid) != pids.end();
        };
        poll([&] { return fs::exists(script() / "ready") || !alive(); }, 30s);
        // Checked again because the poll also ends when the process has died; in that case the
        // loop pauses 500 ms and tries again.
        if (fs::exists(script() / "ready")) return;
        std::this_thread::sleep_for(500ms);
    }
    FAIL() << "the scripted engine could not bind 127.0.0.1:9003";
}

void scripted_engine_test::stop_engine() {
    // Only engines listed in this folder's pids file are terminated, then the method waits up to 5
    // s for them to disappear.
    for (const int pid : own_engines()) {
        std::error_code ignored;
        platform::process::terminate(pid, ignored);
    }
    ASSERT_TRUE(poll([&] { return own_engines().empty(); })) << "the scripted engine stays";
    // The next engine, this fixture's or one the agent starts, needs the port itself.
    ASSERT_TRUE(platform::process::testing::wait_until_loopback_port_free(9003))
        << "127.0.0.1:9003 stays taken after the scripted engine ended";
}

std::vector<int> scripted_engine_test::own_engines() const {
    std::vector<int> own;
    // The pids file gains one line per start; a pid is kept only while a process of that name
    // still has it. A missing file gives an empty list.
    std::ifstream started(script() / "pids");
    const auto running = platform::process::find_by_name("FilePathSrv.exe");
    for (int pid = 0; started >> pid;) {
        if (std::find(running.begin(), running.end(), pid) != running.end()) own.push_back(pid);
    }
    return own;
}

void scripted_engine_test::wait_until_ready() {
    ASSERT_TRUE(poll([&] { return fs::exists(script() / "ready"); }, 30s))
        << "the scripted engine did not bind 127.0.0.1:9003";
}

void scripted_engine_test::wait_until_none_runs() {
    // Waits for any FilePathSrv.exe, including ones this fixture did not start, for up to 60 s.
    ASSERT_TRUE(poll([] { return !platform::process::is_running("FilePathSrv.exe"); }, 60s))
        << "another engine keeps running; these tests need port 9003 for themselves";
    // An engine that has just ended may still hold the port for a moment.
    ASSERT_TRUE(platform::process::testing::wait_until_loopback_port_free(9003))
        << "127.0.0.1:9003 stays taken; these tests need it for themselves";
}

engine_link_seams scripted_engine_test::seams() {
    engine_link_seams result;
    result.program_folder = engine_folder();
    // The pause after stopping lets the old engine go; the settling pause after a start
    // lasts until the new one listens. Nothing else waits.
    result.sleep = [this](std::chrono::milliseconds duration) {
        waits.push_back(duration);
        // 1000 ms is taken as the pause after stopping: it waits until no engine runs and removes
        // the ready marker, so the following 10000 ms wait sees only the new engine's marker.
        if (duration == 1000ms) {
            wait_until_none_runs();
            fs::remove(script() / "ready");
        } else if (duration == 10000ms) {
            wait_until_ready();
        }
    };
    return result;
}

}  // namespace bf::testing
