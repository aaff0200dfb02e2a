// The settings page end to end: the real window, agent and engine stand-in. Fields are
// filled by real clicks and key presses; what the engine then holds is read back from
// the page after a reload and from the engine's own configuration.
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "backupengine/remote_server_fixture.h"
#include "plugins/Backup/testing/backup_window.h"

namespace {

using namespace backup_e2e;

// A suite of its own: a fresh engine and window, so the settings changed here meet no
// other test.
class SettingsEndToEnd : public BackupEndToEnd {
  protected:
    static void SetUpTestSuite() {
        // The suite before may still be ending its engine, which holds the port.
        wait_for([] { return platform::process::find_by_name("FilePathSrv.exe").empty(); }, 10s);
        engine_pids_.clear();
        BackupEndToEnd::SetUpTestSuite();
    }

    // Where the centre of the first element matching `selector` is ("x y"), empty when none.
    static std::string where(const std::string& selector) {
        const fs::path out = root_ / "where-check.txt";
        if (!ask("--locate " + quote(selector), out)) return {};
        std::string text = read_file(out);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        return text;
    }
    // Clicks an element until it has the focus: a banner that comes or goes between
    // finding the element and the click moves the page under the pointer.
    static ::testing::AssertionResult focus_on(const std::string& selector) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!click_on(selector)) continue;
            const std::string at = where(selector);
            if (wait_for([&] { return !at.empty() && where(":focus") == at; }, 2s))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << selector << " does not take the focus";
    }

    // Clicks a button or check box until the page shows `outcome` (a click that missed,
    // the page having moved under the pointer, changes nothing).
    static ::testing::AssertionResult click_until(const std::string& selector,
                                                  const std::string& outcome) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (click_on(selector) &&
                wait_for([&] { return page_text().find(outcome) != std::string::npos; }, 10s))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "clicking " << selector << " did not show " << outcome << ":\n"
               << page_text();
    }

    // Empties a field with the keyboard and types `text` into it, as a user would.
    static ::testing::AssertionResult type_into(const std::string& selector,
                                                const std::string& text) {
        if (auto focused = focus_on(selector); !focused) return focused;
        std::string keys = "xdotool key End && xdotool key --repeat 100 --delay 1 BackSpace";
        if (!text.empty()) keys += " && xdotool type --delay 5 " + quote(text);
        if (sh(keys) != 0) return ::testing::AssertionFailure() << "typing into " << selector;
        return ::testing::AssertionSuccess();
    }
    static void press_return() { sh("xdotool key Return"); }

    // The address line the page shows for what the remote location's fields make.
    static std::string address_line(const std::string& address) {
        return "\nAddress\n" + address + "\n";
    }
    // Types each (selector, text) until the page shows `shown` (what the page makes of
    // the fields): on a busy display a key can go astray, and then the fields are typed
    // again. Nothing is sent before the fields are right.
    static ::testing::AssertionResult fill(
        const std::vector<std::pair<std::string, std::string>>& fields, const std::string& shown) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            for (const auto& [selector, text] : fields)
                if (auto typed = type_into(selector, text); !typed) return typed;
            if (wait_for([&] { return page_text().find(shown) != std::string::npos; }, 3s))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the fields do not show " << shown << "; the page reads:\n"
               << page_text();
    }

    static ::testing::AssertionResult shows(const std::string& text) {
        std::string seen;
        if (wait_for([&] { return (seen = page_text()).find(text) != std::string::npos; }, 20s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the page does not show \"" << text << "\"; it reads:\n"
               << seen;
    }

    // The engine's configuration, as enginecmd reads it.
    static std::string engine_configuration() {
        const fs::path out = root_ / "database.txt";
        fs::remove(out);
        sh("(./enginecmd '<get-database/>' >" + quote(out.string()) + ")");
        return read_file(out);
    }
    // The value of `key` in the engine object element that starts with `element`.
    static std::string held(const std::string& element, const std::string& key) {
        const std::string db = engine_configuration();
        const std::size_t at = db.find(element);
        if (at == std::string::npos) return "<no " + element + ">";
        const std::string object = db.substr(at, db.find("/>", at) - at);
        const std::size_t k = object.find(" " + key + "=\"");
        if (k == std::string::npos) return "<no " + key + ">";
        const std::size_t from = k + key.size() + 3;
        return object.substr(from, object.find('"', from) - from);
    }
    static std::string held_address() {
        const std::string text = page_text();
        const std::string label = "The engine holds: ";
        const std::size_t at = text.find(label);
        return at == std::string::npos
                   ? std::string()
                   : text.substr(at + label.size(), text.find(" · ", at) - at - label.size());
    }
};

TEST_F(SettingsEndToEnd, AnSftpLocationTypedIntoTheFormIsShownAsTheEngineHoldsItAfterAReload) {
    ASSERT_TRUE(show("settings"));
    snapshot("settings-start");
    ASSERT_TRUE(focus_on("#k-sftp"));
    const std::string address = "sftp://me@corp@127.0.0.1:2222/srv/backups/laptop 1";
    ASSERT_TRUE(fill({{"#r-host", "127.0.0.1"},
                      {"#r-port", "2222"},
                      {"#r-path", "/srv/backups/laptop 1"},
                      {"#user", "me@corp"},
                      {"#bname", "laptop"}},
                     address_line(address)));
    ASSERT_TRUE(type_into("#password", "s3cret"));
    press_return();
    ASSERT_TRUE(shows("The settings were saved. The remote location is now " + address + "."));
    snapshot("settings-sftp-saved");
    EXPECT_EQ(held("<action name=\"Group1Remote\"", "replicate.dst"), address + "/");

    // A new page reads what the engine holds and takes it apart into the form's fields.
    ASSERT_TRUE(show("dashboard"));
    ASSERT_TRUE(show("settings"));
    EXPECT_TRUE(shows("The engine holds: " + address + " · "));
    EXPECT_TRUE(shows(
        "An SFTP server: host 127.0.0.1, port 2222, user me@corp, folder /srv/backups/laptop 1"));
    snapshot("settings-sftp-reloaded");

    // The engine cannot reach such a server yet: the test names that step, the engine's
    // text is behind "Details".
    ASSERT_TRUE(
        click_until("#test-server", "The server test did not pass: the server could not be reached."));
    EXPECT_TRUE(shows("✗ The server can be reached"));
    EXPECT_EQ(page_text().find("5110:"), std::string::npos)
        << "details shown before they were asked for";
    ASSERT_TRUE(click_until("#test-details summary", "5110:"));
    snapshot("settings-test-failed");
}

TEST_F(SettingsEndToEnd, ARefusedRemoteLocationShowsTheRefusalAndTheFormShowsWhatTheEngineHolds) {
    ASSERT_TRUE(show("settings"));
    ASSERT_TRUE(shows("The engine holds: "));
    const std::string before = held_address();
    ASSERT_FALSE(before.empty());
    // The home folder is no place for a pool.
    ASSERT_TRUE(focus_on("#k-folder"));
    ASSERT_TRUE(
        fill({{"#r-path", root_.string()}, {"#bname", "laptop"}}, address_line(root_.string())));
    press_return();
    ASSERT_TRUE(shows("The backup engine did not accept the remote location " + root_.string() + "."));
    EXPECT_EQ(held_address(), before);
    EXPECT_EQ(page_text().find("The settings were saved"), std::string::npos);
    snapshot("settings-remote-refused");
}

TEST_F(SettingsEndToEnd, APassPhraseIsSetOnlyWhenBothFieldsMatch) {
    ASSERT_TRUE(show("settings"));
    ASSERT_TRUE(shows("Encryption of the remote copies: off"));
    ASSERT_TRUE(type_into("#passphrase", "correct horse"));
    ASSERT_TRUE(type_into("#passphrase2", "correct hose"));
    press_return();
    ASSERT_TRUE(shows("The two pass phrases differ"));
    EXPECT_EQ(held("<config-set", "EncryptionMethod"), "0");
    EXPECT_TRUE(shows("Encryption of the remote copies: off"));
    snapshot("settings-passphrase-mismatch");

    ASSERT_TRUE(type_into("#passphrase", "correct horse"));
    ASSERT_TRUE(type_into("#passphrase2", "correct horse"));
    press_return();
    ASSERT_TRUE(shows("The pass phrase was set"));
    EXPECT_TRUE(shows("Encryption of the remote copies: on"));
    EXPECT_EQ(held("<config-set", "EncryptionMethod"), "1");
    EXPECT_EQ(page_text().find("correct horse"), std::string::npos);
    snapshot("settings-encryption-on");
}

TEST_F(SettingsEndToEnd, TheLocalPoolMovesOnlyWhereTheEngineAcceptsIt) {
    ASSERT_TRUE(show("settings"));
    const std::string before = held("<action name=\"Group1Local\"", "replicate.dst");
    ASSERT_EQ(before.front(), '/') << before;
    ASSERT_TRUE(shows("The engine holds: " + before + "."));

    ASSERT_TRUE(fill({{"#local-path", root_.string()}}, "Not saved yet: " + root_.string() + "."));
    press_return();
    ASSERT_TRUE(
        shows("The backup engine did not accept " + root_.string() + " as the local pool."));
    EXPECT_TRUE(shows("The engine holds: " + before + "."));
    EXPECT_EQ(held("<action name=\"Group1Local\"", "replicate.dst"), before);
    snapshot("settings-local-refused");

    const fs::path moved = root_ / "pool2";
    ASSERT_TRUE(fill({{"#local-path", moved.string()}}, "Not saved yet: " + moved.string() + "."));
    press_return();
    ASSERT_TRUE(shows("The local pool is now " + moved.string() + "."));
    EXPECT_TRUE(shows("The engine holds: " + moved.string() + "."));
    EXPECT_EQ(held("<action name=\"Group1Local\"", "replicate.dst"), moved.string());
    EXPECT_TRUE(fs::exists(moved / ".fpsrv-pool"));
    snapshot("settings-local-moved");

    // And back where it was.
    follow("click:localpool?path=" + link_value(before));
    EXPECT_TRUE(shows("The local pool is now " + before + "."));
}

TEST_F(SettingsEndToEnd, VersionsKeptAreWhatTheEngineHolds) {
    ASSERT_TRUE(show("settings"));
    ASSERT_TRUE(type_into("#v-local", "5"));
    ASSERT_TRUE(type_into("#v-remote", "7"));
    press_return();
    ASSERT_TRUE(shows("The settings were saved."));
    EXPECT_EQ(held("<retain name=\"local\"", "category1files"), "5");
    EXPECT_EQ(held("<retain name=\"remote\"", "category1files"), "7");

    ASSERT_TRUE(type_into("#v-local", "0"));
    press_return();
    ASSERT_TRUE(shows("The number of versions \"0\" must be a whole number from 1 to 9999."));
    EXPECT_EQ(held("<retain name=\"local\"", "category1files"), "5");
    snapshot("settings-versions");
}

TEST_F(SettingsEndToEnd, TheScheduledBackupRunsAtTheTimeOfDaySet) {
    ASSERT_TRUE(show("settings"));
    ASSERT_TRUE(type_into("#schedule-at", "2:30"));
    press_return();
    ASSERT_TRUE(shows("The scheduled backup runs daily at 02:30."));
    EXPECT_EQ(held("<config-set", "targetBackupTime"), "150");
    ASSERT_TRUE(click_until("#cb-scheduled", "Scheduled backup is on."));
    EXPECT_TRUE(shows("Schedule: daily at 02:30, "));
    EXPECT_TRUE(shows(", next run "));
    snapshot("settings-schedule");

    ASSERT_TRUE(type_into("#schedule-at", "25:00"));
    press_return();
    ASSERT_TRUE(shows("The time \"25:00\" is not a time of day such as 02:30."));
    EXPECT_EQ(held("<config-set", "targetBackupTime"), "150");
}

// A real SFTP server on loopback, set up through the form as a user would, with the
// pass phrase: the server test names the step a wrong password fails at, then passes;
// the protected files reach the server encrypted and are listed in plain on the Restore
// page; while the server is away the dashboard says that the copies wait for it.
TEST_F(SettingsEndToEnd, AnSftpServerSetUpThroughThePageReceivesTheEncryptedBackup) {
    backupengine::testing::loopback_server server("sftp", root_ / "sftp-server");
    ASSERT_TRUE(server.start());
    const std::string port = server.host().substr(server.host().rfind(':') + 1);
    const std::string address = "sftp://" + server.user() + "@127.0.0.1:" + port + "/pool";

    ASSERT_TRUE(show("settings"));
    ASSERT_TRUE(focus_on("#k-sftp"));
    ASSERT_TRUE(fill({{"#r-host", "127.0.0.1"},
                      {"#r-port", port},
                      {"#r-path", "/pool"},
                      {"#user", server.user()},
                      {"#bname", "laptop"}},
                     address_line(address)));
    ASSERT_TRUE(type_into("#password", "not-the-password"));
    press_return();
    ASSERT_TRUE(shows("The settings were saved. The remote location is now " + address + "."));
    ASSERT_TRUE(click_until("#test-server", "The server did not accept the user name and password."));
    EXPECT_TRUE(shows("✓ The server can be reached"));
    EXPECT_TRUE(shows("✗ It accepts the user name and password"));
    snapshot("settings-sftp-wrong-password");

    ASSERT_TRUE(type_into("#password", server.password()));
    press_return();
    ASSERT_TRUE(type_into("#passphrase", "correct horse"));
    ASSERT_TRUE(type_into("#passphrase2", "correct horse"));
    press_return();
    ASSERT_TRUE(shows("Encryption of the remote copies: on"));
    ASSERT_TRUE(click_until("#test-server", "The server answered the test."));
    EXPECT_TRUE(shows("✓ The pass phrase matches the remote copies"));
    snapshot("settings-sftp-test-passed");
    follow("checkbox:remote,true");

    const fs::path docs = root_ / "sftp-docs";
    fs::create_directories(docs);
    const std::string content = "Quarterly figures, never in plain on the server";
    write_file(docs / "figures.txt", content);
    follow("click:add?list=backup&path=" + docs.string());
    // The pool's own files are there from the start; a copy adds to them.
    auto holds_copies = [&] { return server.stored_files().size() > 2; };
    ASSERT_TRUE(wait_for(holds_copies, 60s)) << page_text();
    for (const auto& [path, stored] : server.stored_files()) {
        EXPECT_EQ(path.find("figures"), std::string::npos) << path;
        EXPECT_EQ(path.find("sftp-docs"), std::string::npos) << path;
        EXPECT_EQ(stored.find("Quarterly"), std::string::npos) << path;
    }
    ASSERT_TRUE(show("restore"));
    ASSERT_TRUE(browse_until_shown("click:browse?pool=remote&dir=" + docs.string(), "figures.txt"))
        << page_text();
    snapshot("restore-sftp-encrypted");

    // The server goes away: a change waits for it, and the dashboard says why.
    server.stop();
    write_file(docs / "later.txt", "written while the server was away");
    ASSERT_TRUE(show("dashboard"));
    ASSERT_TRUE(shows("Waiting for the server — it cannot be reached"));
    EXPECT_EQ(page_text().find("connection refused"), std::string::npos)
        << "details shown before they were asked for";
    ASSERT_TRUE(click_until("#s-remote details summary", "cannot reach " + address));
    snapshot("dashboard-sftp-server-away");
    const std::size_t before = server.stored_files().size();
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(wait_for([&] { return server.stored_files().size() > before; }, 60s)) << page_text();
    EXPECT_TRUE(wait_for(
        [&] { return page_text().find("Waiting for the server") == std::string::npos; }, 30s))
        << page_text();
}

}  // namespace
