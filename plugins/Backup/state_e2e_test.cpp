// The Backup pages tell the truth about the engine, end to end: a fresh installation
// with nothing protected, text fields that take the desktop's editing keys, what could
// not be protected, pausing and resuming, a destructive link from a second launch, and
// an engine that hangs (SIGSTOP) or stops. A suite of its own: it starts on a fresh
// data folder, engine, display and host.
#include <signal.h>

#include "plugins/Backup/testing/backup_window.h"

namespace {

using namespace backup_e2e;

class StateEndToEnd : public BackupEndToEnd {
  protected:
    // The page shown, filled or not (a page opened while the engine hangs stays empty).
    static ::testing::AssertionResult open(const std::string& page) {
        request("--show " + page);
        std::string text;
        if (wait_for(
                [&] {
                    return (text = page_text()).find("page: " + page + "\n") != std::string::npos;
                },
                20s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "page " << page << " not shown; the page reads:\n"
                                             << text;
    }
    static bool shows(const std::string& text, std::chrono::milliseconds limit = 20s) {
        return wait_for([&] { return page_text().find(text) != std::string::npos; }, limit);
    }
    static bool gone(const std::string& text, std::chrono::milliseconds limit = 20s) {
        return wait_for([&] { return page_text().find(text) == std::string::npos; }, limit);
    }
    static std::string field(const std::string& id) {
        const std::string text = page_text();
        const std::size_t at = text.find("\n" + id + "=", text.find("\n--- fields\n"));
        if (at == std::string::npos) return "<no field " + id + ">";
        const std::size_t from = at + id.size() + 2;
        return text.substr(from, text.find('\n', from) - from);
    }
    // "id=text" of what is selected in the focused field.
    static std::string selection() {
        const std::string text = page_text();
        const std::size_t at = text.find("\n--- selection\n");
        if (at == std::string::npos) return "<no selection section>";
        const std::size_t from = at + 15;
        return text.substr(from, text.find('\n', from) - from);
    }
    static std::vector<int> engines() { return platform::process::find_by_name("FilePathSrv.exe"); }

    static constexpr const char* kBanner = "The backup engine is not responding";
};

TEST_F(StateEndToEnd, AFreshInstallationSaysNothingIsProtectedAndLeadsToChoosingFolders) {
    ASSERT_TRUE(show("dashboard"));
    ASSERT_TRUE(shows("Nothing is protected yet")) << page_text();
    const std::string text = page_text();
    snapshot("state-first-run");
    EXPECT_NE(text.find("Choose folders to protect"), std::string::npos) << text;
    EXPECT_NE(text.find("Nothing to back up yet"), std::string::npos) << text;
    EXPECT_NE(text.find("Nothing to do until folders are chosen."), std::string::npos) << text;
    EXPECT_EQ(text.find("100%"), std::string::npos)
        << text;  // no progress of work that never started
    EXPECT_NE(text.find("Remote backup is not set up — Settings"), std::string::npos) << text;
    EXPECT_EQ(text.find(kBanner), std::string::npos) << text;

    // The way out leads to the folders page.
    ASSERT_TRUE(click_on("#choose-folders"));
    EXPECT_TRUE(
        wait_for([] { return page_text().find("page: folders\n") != std::string::npos; }, 20s))
        << page_text();
    // Back to the dashboard, so the next test's opening of the folders page is a new load.
    ASSERT_TRUE(show("dashboard"));
}

TEST_F(StateEndToEnd, TextFieldsTakeSelectAllCopyCutPasteAndUndo) {
    ASSERT_TRUE(show("folders"));
    ASSERT_TRUE(click_on("#add-exclusion"));
    auto keys = [](const std::string& what) { return sh("xdotool " + what) == 0; };
    ASSERT_TRUE(keys("type --delay 5 'first words'"));
    ASSERT_TRUE(wait_for([&] { return field("add-exclusion") == "first words"; }, 10s))
        << field("add-exclusion");
    // Ctrl+A selects the field's text, Ctrl+C copies it; typing replaces the selection.
    ASSERT_TRUE(keys("key ctrl+a"));
    ASSERT_TRUE(wait_for([&] { return selection() == "add-exclusion=first words"; }, 10s)) << selection();
    ASSERT_TRUE(keys("key ctrl+c"));
    ASSERT_TRUE(keys("type --delay 5 'new'"));
    ASSERT_TRUE(wait_for([&] { return field("add-exclusion") == "new"; }, 10s))
        << field("add-exclusion");
    // Ctrl+Z takes the typing back.
    ASSERT_TRUE(keys("key ctrl+z"));
    ASSERT_TRUE(wait_for([&] { return field("add-exclusion") == "first words"; }, 10s))
        << field("add-exclusion");
    // Ctrl+V puts the copied text at the caret; Ctrl+A, Ctrl+X empties the field.
    ASSERT_TRUE(keys("key End ctrl+v"));
    ASSERT_TRUE(wait_for([&] { return field("add-exclusion") == "first wordsfirst words"; }, 10s))
        << field("add-exclusion");
    ASSERT_TRUE(keys("key ctrl+a"));
    ASSERT_TRUE(wait_for([&] { return selection() == "add-exclusion=first wordsfirst words"; }, 10s))
        << selection();
    ASSERT_TRUE(keys("key ctrl+x"));
    ASSERT_TRUE(wait_for([&] { return field("add-exclusion").empty(); }, 10s))
        << field("add-exclusion");
    ASSERT_TRUE(keys("key ctrl+v"));
    ASSERT_TRUE(wait_for([&] { return field("add-exclusion") == "first wordsfirst words"; }, 10s))
        << field("add-exclusion");
    snapshot("state-fields");
    ASSERT_TRUE(keys("key ctrl+a BackSpace"));
}

TEST_F(StateEndToEnd, WhatCouldNotBeProtectedIsNamedWithItsReason) {
    const fs::path real = root_ / "real", link = root_ / "linked";
    fs::create_directories(real);
    write_file(real / "r.txt", "r\n");
    fs::create_directory_symlink(real, link);
    ASSERT_TRUE(show("folders"));
    follow("click:add?list=backup&path=" + link.string());
    ASSERT_TRUE(shows(link.string() + " is now protected.")) << page_text();
    // The list itself says the engine could not protect it.
    EXPECT_TRUE(shows(link.string() + "\tnot protected: ", 60s)) << page_text();

    ASSERT_TRUE(show("dashboard"));
    ASSERT_TRUE(shows("Could not be protected (1)", 60s)) << page_text();
    const std::string text = page_text();
    snapshot("state-failed-item");
    EXPECT_NE(text.find(link.string() + " — "), std::string::npos) << text;
    EXPECT_NE(text.find("symbolic link"), std::string::npos) << text;
    EXPECT_EQ(text.find("Nothing is protected yet"), std::string::npos) << text;
}

TEST_F(StateEndToEnd, AddingAFolderTwiceOrInsideAListedOneSaysSo) {
    const fs::path docs = root_ / "docs";
    fs::create_directories(docs / "inner");
    write_file(docs / "d.txt", "d\n");
    ASSERT_TRUE(show("folders"));
    follow("click:add?list=backup&path=" + docs.string());
    ASSERT_TRUE(shows(docs.string() + " is now protected.")) << page_text();
    follow("click:add?list=backup&path=" + docs.string() + "/");
    EXPECT_TRUE(shows(docs.string() + " is already in this list.")) << page_text();
    follow("click:add?list=backup&path=" + (docs / "inner").string());
    EXPECT_TRUE(shows((docs / "inner").string() + " lies inside " + docs.string())) << page_text();
    follow("click:add?list=exclusion&path=" + (docs / "inner").string());
    EXPECT_TRUE(
        shows((docs / "inner").string() + " is excluded: its changes are no longer backed up."))
        << page_text();
    snapshot("state-folders-messages");

    // The dashboard's events read as sentences about the user's files, one line each.
    ASSERT_TRUE(show("dashboard"));
    ASSERT_TRUE(shows("\tBacked up d.txt", 60s)) << page_text();
    const fs::path out = root_ / "where.txt";
    ASSERT_TRUE(ask("--locate '#events'", out));  // scrolls the list into view
    snapshot("state-events");
    const std::string text = page_text();
    const std::string events = text.substr(text.find("Latest events"));
    for (const char* raw : {"-FP", "Unlink", "SUCCESS", "\tCopy\t"})
        EXPECT_EQ(events.find(raw), std::string::npos) << raw << "\n" << events;
}

TEST_F(StateEndToEnd, ARemovalFromASecondLaunchIsAskedInThePageFirst) {
    const fs::path kept = root_ / "kept-listed";
    fs::create_directories(kept);
    ASSERT_TRUE(show("folders"));
    follow("click:add?list=scheduled&path=" + kept.string());
    const std::string row = kept.string() + "\t";
    ASSERT_TRUE(shows(row)) << page_text();

    // The link alone only raises the page's question; the item stays.
    follow("click:remove?list=scheduled&path=" + kept.string());
    const std::string question = "Remove " + kept.string() + " from this list?";
    ASSERT_TRUE(shows(question)) << page_text();
    EXPECT_NE(page_text().find(row), std::string::npos);
    // A guessed confirmation does not pass either.
    ASSERT_TRUE(click_on("#confirm-no"));
    follow("click:remove?list=scheduled&path=" + kept.string() +
           "&confirm=0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(shows(question)) << page_text();
    snapshot("state-second-launch-confirm");
    EXPECT_NE(page_text().find(row), std::string::npos);
    ASSERT_TRUE(click_on("#confirm-yes"));
    EXPECT_TRUE(gone(row)) << page_text();
    EXPECT_TRUE(shows(kept.string() + " was taken out of the scheduled backup.")) << page_text();
}

TEST_F(StateEndToEnd, LocalAndRemoteBackupPauseAndResumeWithTheStateShown) {
    // Remote backup set up first, so it can be paused.
    ASSERT_TRUE(show("settings"));
    const fs::path remote = root_ / "remote";
    fs::create_directories(remote);
    follow("click:remotelocation?server=" + remote.string() + "&name=laptop");
    ASSERT_TRUE(shows("The settings were saved.")) << page_text();
    follow("checkbox:remote,true");
    ASSERT_TRUE(shows("Remote backup is on.")) << page_text();

    ASSERT_TRUE(show("dashboard"));
    const struct {
        const char *button, *notice, *state, *other_button;
    } steps[] = {
        {"#b-pause-local", "Local backup was paused.", "Local backup\nPaused",
         "Resume local backup"},
        {"#b-pause-remote", "Remote backup was paused.", "Remote backup\nPaused",
         "Resume remote backup"},
        {"#b-resume-local", "Local backup was resumed.", "Pause local backup",
         "Pause local backup"},
        {"#b-resume-remote", "Remote backup was resumed.", "Pause remote backup",
         "Pause remote backup"},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(click_on(s.button)) << s.button;
        EXPECT_TRUE(shows(s.notice)) << s.button << "\n" << page_text();
        EXPECT_TRUE(shows(s.state)) << s.button << "\n" << page_text();
        EXPECT_TRUE(shows(s.other_button)) << s.button << "\n" << page_text();
        if (std::string(s.button) == "#b-pause-remote") snapshot("state-paused");
    }
    EXPECT_TRUE(gone("Paused")) << page_text();
    snapshot("state-resumed");
}

TEST_F(StateEndToEnd, AHungEngineIsShownOnEveryPageAndTheBannerGoesWhenItAnswers) {
    ASSERT_TRUE(show("dashboard"));
    ASSERT_TRUE(shows("\nlive: 1")) << page_text();
    const auto hung = engines();
    ASSERT_FALSE(hung.empty());
    for (int pid : hung) ::kill(pid, SIGSTOP);
    const auto stopped_at = Clock::now();
    // An action at that moment shows at once that it is at work.
    ASSERT_TRUE(click_on("#b-initial"));
    EXPECT_TRUE(shows("Working…")) << page_text();
    // The dashboard's next reading hangs; the watchdog tells the page.
    const bool seen = shows(kBanner, 10s);
    const double after = std::chrono::duration<double>(Clock::now() - stopped_at).count();
    std::cout << "banner after " << after << " s, seen by polling\n";
    if (!seen) {
        for (int pid : hung) ::kill(pid, SIGCONT);
        FAIL() << "no banner within 10 s:\n" << page_text();
    }
    EXPECT_NE(page_text().find("The values below are as of "), std::string::npos) << page_text();
    snapshot("state-hung-dashboard");
    // An action is answered at once, not queued behind the hang.
    ASSERT_TRUE(click_on("#engine-retry"));
    EXPECT_TRUE(shows("Not done: the backup engine is not responding.")) << page_text();
    for (const char* page : {"folders", "restore", "settings"}) {
        EXPECT_TRUE(open(page)) << page;
        EXPECT_TRUE(shows(kBanner)) << page << "\n" << page_text();
        snapshot(std::string("state-hung-") + page);
    }
    for (int pid : hung) ::kill(pid, SIGCONT);
    EXPECT_TRUE(gone(kBanner, 60s)) << page_text();
    EXPECT_TRUE(shows("page: settings\nfilled: 1")) << page_text();
    ASSERT_TRUE(show("dashboard"));
    EXPECT_TRUE(gone(kBanner)) << page_text();
    snapshot("state-answering-again");
}

TEST_F(StateEndToEnd, AStoppedEngineIsShownWithStartAndStartsAgain) {
    ASSERT_TRUE(show("dashboard"));
    const auto running = engines();
    ASSERT_FALSE(running.empty());
    std::error_code ec;
    for (int pid : running) platform::process::ask_to_end(pid, ec);
    ASSERT_TRUE(platform::process::wait_until_ended(running, 20s));
    ASSERT_TRUE(shows(kBanner)) << page_text();
    EXPECT_TRUE(shows("It is not running.")) << page_text();
    snapshot("state-stopped");
    ASSERT_TRUE(click_on("#engine-start"));
    EXPECT_TRUE(gone(kBanner, 60s)) << page_text();
    for (int pid : engines()) engine_pids_.push_back(pid);  // ended with the suite
    EXPECT_TRUE(shows("\nlive: 1")) << page_text();
}

}  // namespace
