// Pools are used only where the engine made them: a pool whose drive is not mounted,
// or whose folder was swapped for another while the engine was down, is reported,
// never made again, written into, swept or purged, and is used again once it is back.
#include <map>

#include "backupengine/engine_fixture.h"

namespace backupengine {
namespace {

using namespace backupengine::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every name below `place` with its content, or "<missing>": what a user keeps there.
std::map<std::string, std::string> snapshot(const fs::path& place) {
    std::map<std::string, std::string> found;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(place, error))) return {{"", "<missing>"}};
    if (fs::is_symlink(fs::symlink_status(place)))
        found[""] = "-> " + fs::read_symlink(place).string();
    for (auto it = fs::recursive_directory_iterator(place, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        found[fs::relative(it->path(), place).string()] =
            it->is_regular_file() ? read_file(it->path()) : "<folder>";
    return found;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class PoolRoot : public EngineProcess {
  protected:
    void SetUp() override {
        EngineProcess::SetUp();
        user_ = home_ / "user";
        write_file(user_ / "notes.txt", "the user's notes");
        // A user's file of exactly a temporary's form of name.
        write_file(user_ / temporary_name(), "the user's, too");
    }

    std::string status(const std::string& key) { return attribute(post("<status/>"), key); }
    std::string diagnostics() { return read_file(home_ / "engine-stderr.log"); }

    fs::path user_;
};

TEST_F(PoolRoot, APoolThatIsNotTheFolderTheEngineMadeIsReportedAndLeftAlone) {
    struct Case {
        const char* what;
        bool remote;               // which pool is hit
        bool remote_on_its_drive;  // the remote pool is the root of its drive, not in it
        bool while_down;           // changed while the engine is down, or while it runs
        std::function<void(const fs::path&root, const fs::path&user)> change, undo;
        std::string state;    // the pool's status value meanwhile
        std::string problem;  // its message, before ": <root>"
    } cases[] = {
        {"a local pool replaced by a link to a user's folder while the engine is down", false,
         false, true,
         [](const fs::path& root, const fs::path& user) {
             fs::rename(root, root.string() + "-aside");
             fs::create_directory_symlink(user, root);
         },
         [](const fs::path& root, const fs::path&) {
             fs::remove(root);
             fs::rename(root.string() + "-aside", root);
         },
         "symbolic link", "the local pool has been replaced by a symbolic link"},
        {"a local pool swapped for a user's folder while the engine runs", false, false, false,
         [](const fs::path& root, const fs::path& user) {
             fs::rename(root, root.string() + "-aside");
             fs::rename(user, root);
         },
         [](const fs::path& root, const fs::path& user) {
             fs::rename(root, user);
             fs::rename(root.string() + "-aside", root);
         },
         "not the engine's pool",
         "the local pool is not the engine's pool (a drive not mounted, or another folder in its "
         "place)"},
        {"a local pool gone while the engine runs", false, false, false,
         [](const fs::path& root, const fs::path&) { fs::rename(root, root.string() + "-aside"); },
         [](const fs::path& root, const fs::path&) { fs::rename(root.string() + "-aside", root); },
         "missing", "the local pool is missing (is its drive mounted?)"},
        {"a remote pool on a drive not mounted while the engine is down: its mount point is "
         "an empty folder",
         true, true, true,
         [](const fs::path& root, const fs::path&) {
             fs::rename(root, root.string() + "-mounted");
             fs::create_directory(root);
         },
         [](const fs::path& root, const fs::path&) {
             fs::remove(root);
             fs::rename(root.string() + "-mounted", root);
         },
         "not the engine's pool",
         "the remote pool is not the engine's pool (a drive not mounted, or another folder in its "
         "place)"},
        {"a remote pool in a drive not mounted while the engine runs", true, false, false,
         [](const fs::path& root, const fs::path&) {
             fs::rename(root.parent_path(), root.parent_path().string() + "-mounted");
             fs::create_directory(root.parent_path());
         },
         [](const fs::path& root, const fs::path&) {
             fs::remove(root.parent_path());
             fs::rename(root.parent_path().string() + "-mounted", root.parent_path());
         },
         "missing", "the remote pool is missing (is its drive mounted?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home_ / "engine");
        fs::remove_all(home_ / "drive");
        fs::remove_all(home_ / "engine-stderr.log");
        fs::path drive = home_ / "drive";
        fs::create_directories(drive);
        fs::path remote_root = c.remote_on_its_drive ? drive : drive / "pool";
        write_file(data_ / "a.txt", "a", 1000000000);
        fs::remove(data_ / "new.txt");
        start_engine();
        ASSERT_EQ(post("<action name=\"Group1Remote\" enabled=\"1\" replicate.dst=\"" +
                       remote_root.string() + "\"/>"),
                  "");
        protect(data_);
        ASSERT_TRUE(eventually([&] {
            return fs::exists(stored(local_pool_, data_ / "a.txt")) &&
                   fs::exists(stored(remote_root, data_ / "a.txt")) && nothing_pending();
        }));
        EXPECT_EQ(status("LocalPoolState"), "ready");
        EXPECT_EQ(status("RemotePoolState"), "ready");

        fs::path root = c.remote ? remote_root : local_pool_;
        if (c.while_down) stop_engine();
        c.change(root, user_);
        // What is in the pool's place now, as it must stay.
        const fs::path place = c.remote && !c.remote_on_its_drive ? root.parent_path() : root;
        const auto before = snapshot(place);
        const auto users = snapshot(fs::exists(user_) ? user_ : root);
        if (c.while_down) start_engine();
        write_file(data_ / "new.txt", "new", 1000000100);

        const std::string state_key = c.remote ? "RemotePoolState" : "LocalPoolState";
        const std::string pending_key = c.remote ? "RemotePending" : "LocalPending";
        EXPECT_TRUE(eventually([&] { return status(state_key) == c.state; })) << status(state_key);
        // The copy into it fails with the reason and stays pending.
        const std::string reason = c.problem + ": " + root.string();
        EXPECT_TRUE(eventually([&] {
            return diagnostics().find("cannot protect " + (data_ / "new.txt").string() + ": " +
                                      reason) != std::string::npos;
        })) << diagnostics();
        if (c.remote) {
            EXPECT_EQ(status("RemoteStatus"), "Unreachable");
        }

        // Commands that name it are refused with the reason; the remote target test fails.
        const std::string refused = c.remote ? "5110" : "5103";
        const std::string in_pool = stored(root, data_ / "a.txt");
        for (std::string command :
             {"<dir directory=\"" + stored(root, data_) + "\"/>",
              "<purge-file filename=\"" + in_pool + "\"/>",
              "<purge-file filename=\"" + (root / "notes.txt").string() + "\"/>",
              "<replicate vfs=\"copy\" src=\"" + in_pool + "\" dst=\"" +
                  (home_ / "restored").string() + "\"/>"}) {
            auto errors = elements(post(command), "error");
            EXPECT_EQ(errors.size(), 1u) << command;
            if (errors.empty()) continue;
            EXPECT_EQ(attribute(errors[0], "result"), refused) << command;
            EXPECT_EQ(attribute(errors[0], "msg"), reason) << command;
        }
        auto target = elements(post("<test-target/>"), "error");
        if (c.remote) {
            EXPECT_EQ(target.size(), 1u);
            EXPECT_EQ(attribute(target.empty() ? "" : target[0], "result"), "5110");
            EXPECT_EQ(attribute(target.empty() ? "" : target[0], "msg"), reason);
        } else {
            EXPECT_TRUE(target.empty());
        }
        // Another round of scans and copies finds it as it was; nothing is complete
        // while it is away: a.txt waits as well as new.txt.
        ASSERT_EQ(post("<synchronize/>"), "");
        EXPECT_TRUE(eventually([&] {
            auto threads = elements(post("<thread-status/>"), "thread-status");
            return attribute(threads.at(3), "npending") == "0" && status(pending_key) == "2";
        }));
        EXPECT_EQ(snapshot(place), before);
        EXPECT_EQ(snapshot(fs::exists(user_) ? user_ : root), users);
        EXPECT_FALSE(fs::exists(home_ / "restored"));
        EXPECT_EQ(count_of(diagnostics(), reason + "; nothing is written there"), 1u)
            << diagnostics();

        // Back in place, it is used again without a restart.
        c.undo(root, user_);
        ASSERT_TRUE(eventually([&] {
            return status(state_key) == "ready" &&
                   read_file(stored(root, data_ / "new.txt")) == "new" && nothing_pending();
        })) << post("<status/>");
        EXPECT_EQ(count_of(diagnostics(), std::string("pool is ready again: ") + root.string()),
                  1u);
        EXPECT_EQ(read_file(user_ / "notes.txt"), "the user's notes");
        stop_engine();
    }
}

}  // namespace
}  // namespace backupengine
