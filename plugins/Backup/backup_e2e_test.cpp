// The Backup product end to end: the host program with the plug-in on a virtual display,
// the real agent and the engine stand-in, all in a private data folder. The page is
// driven by real key presses (xdotool) and by following its own links through the
// view; what it shows is read back from the page, and each page is saved as a picture.
#include "plugins/Backup/testing/backup_window.h"

namespace {

using namespace backup_e2e;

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
            // The page names what comes back and asks first.
            if (wait_for([] { return page_text().find("Bring back 1 deleted file") != std::string::npos; }, 5s))
                click_on("#confirm-yes");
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
    ASSERT_TRUE(
        browse_until_drawn("click:browse?pool=local&dir=" + many.string(), whole, text, 90s))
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
