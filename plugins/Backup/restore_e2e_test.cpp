// The Restore page end to end, in the window: whole folders and "as it was at" a moment
// restored byte for byte, questions before a file is replaced, deleted files brought back
// from the remote pool, and a folder of 2,000 entries. The engine's copies are waited
// for by reading the page's listing (or the pool) again, never by sleeping.
#include <time.h>

#include <utility>

#include "plugins/Backup/testing/backup_window.h"

namespace {

using namespace backup_e2e;

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A file with this content and modification time; versions need distinct seconds.
void put(const fs::path& p, const std::string& content, std::int64_t mtime) {
    fs::create_directories(p.parent_path());
    write_file(p, content);
    fs::last_write_time(p, std::chrono::file_clock::from_sys(
                               std::chrono::sys_seconds(std::chrono::seconds(mtime))));
}

// The page's way of writing a moment: local time, "YYYY-MM-DD HH:MM:SS".
std::string local_time(std::int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    struct tm parts {};
    ::localtime_r(&tt, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// A version line of the listing: "<when> · <size> B".
std::string version_line(std::int64_t mtime, std::size_t size) {
    return local_time(mtime) + " · " + std::to_string(size) + " B";
}

// Whether the remote pool below `pool` holds a deletion record of the file `name`.
bool deletion_recorded(const fs::path& pool, const std::string& name) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(pool, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string f = it->path().filename().string();
        if (f.rfind(name + "-FP", 0) == 0 && f.size() > 7 &&
            f.compare(f.size() - 7, 7, "deleted") == 0)
            return true;
    }
    return false;
}

// Whether the pool below `pool` holds an entry stored under exactly `stored_name`.
bool pool_holds(const fs::path& pool, const std::string& stored_name) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(pool, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() == stored_name) return true;
    return false;
}

}  // namespace

namespace backup_e2e {

TEST_F(BackupEndToEnd, AWholeFolderAndTheFolderAsItWasAtAMomentAreRestoredByteForByte) {
    const fs::path tree = root_ / "tree";
    const std::int64_t t0 = now_seconds() - 3600;
    const std::string a1 = "a: first\n", a2 = "a: second, the one at the moment\n",
                      a3 = "a: third, after it\n";
    const std::string b = "b: one version only\n", c = "c: deleted later\n",
                      n = "new: made after the moment\n";
    put(tree / "a.txt", a1, t0);
    put(tree / "sub/b.txt", b, t0);
    put(tree / "c.txt", c, t0);
    follow("click:add?list=backup&path=" + tree.string());
    ASSERT_TRUE(show("restore"));
    const std::string browse = "click:browse?pool=local&dir=" + tree.string();
    ASSERT_TRUE(browse_until_shown(browse, "c.txt\tprotected")) << page_text();

    // A second version of a.txt, the one the moment will pick.
    put(tree / "a.txt", a2, t0 + 100);
    ASSERT_TRUE(browse_until_shown(browse, version_line(t0 + 100, a2.size()))) << page_text();
    const std::int64_t moment = t0 + 150;
    // After the moment: a third version, a deletion and a new file.
    put(tree / "a.txt", a3, t0 + 200);
    fs::remove(tree / "c.txt");
    put(tree / "new.txt", n, t0 + 300);
    ASSERT_TRUE(browse_until_shown(browse, version_line(t0 + 200, a3.size()))) << page_text();
    ASSERT_TRUE(browse_until_shown(browse, "new.txt\tprotected")) << page_text();
    ASSERT_NE(page_text().find("c.txt\tdeleted"), std::string::npos) << page_text();
    ASSERT_NE(page_text().find("sub/\tfolder"), std::string::npos) << page_text();
    snapshot("restore-tree");

    // The whole folder elsewhere, with one click: the newest copies, the deleted file too.
    const fs::path out = root_ / "tree-out";
    fs::create_directories(out);
    // Input meets a page at rest: the listings asked for meanwhile have all been drawn.
    auto at_rest = [&] {
        std::string before;
        return wait_for(
            [&] {
                const std::string now = page_text();
                return std::exchange(before, now) == now;
            },
            20s);
    };
    ASSERT_TRUE(at_rest());
    ASSERT_TRUE(click_on("#restore-to"));
    sh("xdotool type --delay 30 " + quote(out.string()));
    ASSERT_TRUE(click_on("#restore-folder"));
    ASSERT_TRUE(
        wait_for([&] { return page_text().find("Restored 4 of 4") != std::string::npos; }, 60s))
        << page_text();
    snapshot("restore-folder-elsewhere");
    EXPECT_EQ(read_file(out / "tree/a.txt"), a3);
    EXPECT_EQ(read_file(out / "tree/sub/b.txt"), b);
    EXPECT_EQ(read_file(out / "tree/c.txt"), c);
    EXPECT_EQ(read_file(out / "tree/new.txt"), n);
    EXPECT_EQ(read_file(tree / "a.txt"), a3);  // the folder itself is as it was
    EXPECT_FALSE(fs::exists(tree / "c.txt"));
    // Entries chosen with their check boxes go straight into the folder chosen.
    ASSERT_TRUE(at_rest());
    ASSERT_TRUE(click_on("tr[data-name=\"a.txt\"] input.pick"));
    ASSERT_TRUE(click_on("tr[data-name=\"sub\"] input.pick"));
    ASSERT_TRUE(wait_for(
        [&] { return page_text().find("Restore selected (2)") != std::string::npos; }, 10s))
        << page_text();
    ASSERT_TRUE(click_on("#restore-selected"));
    ASSERT_TRUE(wait_for(
        [&] { return read_file(out / "a.txt") == a3 && read_file(out / "sub/b.txt") == b; }, 60s))
        << page_text();
    EXPECT_FALSE(fs::exists(out / "c.txt"));
    EXPECT_FALSE(fs::exists(out / "new.txt"));
    // Back to the files' own places for what follows.
    ASSERT_TRUE(click_on("#restore-to"));
    sh("xdotool key End key --repeat " + std::to_string(out.string().size() + 2) + " BackSpace");

    // "As it was at" the moment, in place: previewed, then confirmed in the page. (The
    // picker's fields take no typed digits under the virtual display, so the moment comes
    // with the page's own link.)
    follow("click:restoreitems?pool=local&dir=" + tree.string() +
           "&names=&to=&at=" + std::to_string(moment) + "&preview=1");
    const std::string heading = "Restore " + tree.string() + " as it was at " + local_time(moment);
    ASSERT_TRUE(wait_for([&] { return page_text().find(heading) != std::string::npos; }, 20s))
        << page_text();
    const std::string preview = page_text();
    for (const std::string& line : std::vector<std::string>{
             "a.txt\tgets this version\t" + version_line(t0 + 100, a2.size()),
             "c.txt\tcomes back\t" + version_line(t0, c.size()),
             "new.txt\tleft alone (no copy at that time)", "sub/b.txt\talready as it was"})
        EXPECT_NE(preview.find(line), std::string::npos) << line << "\n" << preview;
    snapshot("restore-as-of-preview");
    EXPECT_EQ(read_file(tree / "a.txt"), a3);  // a preview changes nothing

    ASSERT_TRUE(click_on("#preview-run"));
    const std::string question =
        "Restore 2 files of " + tree.string() + " as it was at " + local_time(moment) + "?";
    ASSERT_TRUE(wait_for([&] { return page_text().find(question) != std::string::npos; }, 10s))
        << page_text();
    snapshot("restore-as-of-confirm");
    ASSERT_TRUE(click_on("#confirm-yes"));
    ASSERT_TRUE(wait_for(
        [&] { return read_file(tree / "a.txt") == a2 && read_file(tree / "c.txt") == c; }, 60s))
        << page_text();
    EXPECT_EQ(read_file(tree / "new.txt"), n);
    EXPECT_EQ(read_file(tree / "sub/b.txt"), b);
    ASSERT_TRUE(
        wait_for([&] { return page_text().find("Restored 2 of 2") != std::string::npos; }, 20s))
        << page_text();
    // The restored file is on disk again.
    ASSERT_TRUE(
        wait_for([&] { return page_text().find("c.txt\tdeleted") == std::string::npos; }, 20s))
        << page_text();
    snapshot("restore-as-of-done");
}

TEST_F(BackupEndToEnd, RestoringOverAFileAsksFirstAndNoLeavesItAsItIs) {
    const fs::path folder = root_ / "asks";
    const std::int64_t t0 = now_seconds() - 7200;
    const std::string v1 = "x: the older one\n", v2 = "x: the one on disk now\n";
    put(folder / "x.txt", v1, t0);
    follow("click:add?list=backup&path=" + folder.string());
    ASSERT_TRUE(show("restore"));
    const std::string browse = "click:browse?pool=local&dir=" + folder.string();
    ASSERT_TRUE(browse_until_shown(browse, "x.txt\tprotected")) << page_text();
    put(folder / "x.txt", v2, t0 + 60);
    ASSERT_TRUE(browse_until_shown(browse, version_line(t0 + 60, v2.size()))) << page_text();
    ASSERT_NE(page_text().find("current " + version_line(t0 + 60, v2.size())), std::string::npos)
        << page_text();

    // The older version's own button: the page names the file and waits for an answer.
    const std::string older = "tr[data-name=\"x.txt\"] .versions > div:nth-child(2) button";
    const std::string question =
        "Replace " + (folder / "x.txt").string() + " with the stored copy?";
    ASSERT_TRUE(click_on(older));
    ASSERT_TRUE(wait_for([&] { return page_text().find(question) != std::string::npos; }, 10s))
        << page_text();
    snapshot("restore-overwrite-question");
    ASSERT_TRUE(click_on("#confirm-no"));
    ASSERT_TRUE(wait_for([&] { return page_text().find(question) == std::string::npos; }, 10s))
        << page_text();
    // Nothing went to the plug-in: a listing asked for after the "No" comes back with
    // the file as it was.
    ASSERT_TRUE(browse_until_shown(browse, "x.txt\tprotected")) << page_text();
    EXPECT_EQ(read_file(folder / "x.txt"), v2);

    ASSERT_TRUE(click_on(older));
    ASSERT_TRUE(wait_for([&] { return page_text().find(question) != std::string::npos; }, 10s))
        << page_text();
    ASSERT_TRUE(click_on("#confirm-yes"));
    ASSERT_TRUE(wait_for([&] { return read_file(folder / "x.txt") == v1; }, 30s)) << page_text();
}

TEST_F(BackupEndToEnd, DeletedFilesComeBackFromTheRemotePoolAfterTheUserSawThem) {
    ASSERT_TRUE(show("settings"));
    const fs::path remote = root_ / "remote";
    fs::create_directories(remote);
    follow("click:remotelocation?server=" + remote.string() + "&name=laptop");
    ASSERT_TRUE(wait_for(
        [&] { return page_text().find("The settings were saved.") != std::string::npos; }, 15s))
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
    if (page_text().find("not available with this version") != std::string::npos)
        GTEST_SKIP() << "the agent cannot switch remote backup on";

    const fs::path folder = root_ / "gone";
    const std::int64_t t0 = now_seconds() - 5400;
    const std::string d1 = "d: older\n", d2 = "d: newest real copy\n", e = "e: deleted as well\n";
    put(folder / "d.txt", d1, t0);
    put(folder / "e.txt", e, t0);
    put(folder / "keep.txt", "keep\n", t0);
    follow("click:add?list=backup&path=" + folder.string());
    ASSERT_TRUE(show("restore"));
    const std::string browse = "click:browse?pool=remote&dir=" + folder.string();
    ASSERT_TRUE(browse_until_shown(browse, "e.txt\tprotected")) << page_text();
    put(folder / "d.txt", d2, t0 + 30);
    ASSERT_TRUE(browse_until_shown(browse, version_line(t0 + 30, d2.size()))) << page_text();
    fs::remove(folder / "d.txt");
    fs::remove(folder / "e.txt");
    ASSERT_TRUE(wait_for(
        [&] { return deletion_recorded(remote, "d.txt") && deletion_recorded(remote, "e.txt"); },
        60s));
    ASSERT_TRUE(browse_until_shown(browse, "d.txt\tdeleted")) << page_text();
    const std::string listed = page_text();
    snapshot("restore-remote-deleted");
    // The deletion record is no version: d.txt offers its two copies, nothing of 0 B.
    const std::string d_row = listed.substr(listed.find("d.txt\tdeleted"),
                                            listed.find("e.txt\t") - listed.find("d.txt\tdeleted"));
    EXPECT_EQ(d_row.find(" · 0 B"), std::string::npos) << d_row;
    EXPECT_NE(d_row.find(version_line(t0 + 30, d2.size())), std::string::npos) << d_row;
    EXPECT_NE(d_row.find(version_line(t0, d1.size())), std::string::npos) << d_row;

    // Purging the older copy's row removes exactly that stored copy (a deleted file's
    // rows are numbered past its deletion record).
    ASSERT_TRUE(pool_holds(remote, "d.txt-FP" + std::to_string(t0)));
    ASSERT_TRUE(click_on("tr[data-name=\"d.txt\"] .versions > div:nth-child(2) button.danger"));
    const std::string purge = "Delete the version of " + local_time(t0) + " of " +
                              (folder / "d.txt").string() + " from the remote pool for good?";
    ASSERT_TRUE(wait_for([&] { return page_text().find(purge) != std::string::npos; }, 10s))
        << page_text();
    ASSERT_TRUE(click_on("#confirm-yes"));
    ASSERT_TRUE(
        wait_for([&] { return !pool_holds(remote, "d.txt-FP" + std::to_string(t0)); }, 30s));
    EXPECT_TRUE(pool_holds(remote, "d.txt-FP" + std::to_string(t0 + 30)));
    EXPECT_TRUE(deletion_recorded(remote, "d.txt"));
    ASSERT_TRUE(wait_for(
        [&] { return page_text().find(version_line(t0, d1.size())) == std::string::npos; }, 10s))
        << page_text();

    // "Restore newest" of the deleted d.txt: its newest real copy, byte for byte. Into a
    // folder of its own: the engine's temporaries of a restore into the protected folder
    // could otherwise be listed there as files of their own before the question below.
    const fs::path out = root_ / "gone-out";
    fs::create_directories(out);
    std::string before;
    ASSERT_TRUE(wait_for(
        [&] {
            const std::string now = page_text();
            return std::exchange(before, now) == now;
        },
        20s));
    ASSERT_TRUE(click_on("#restore-to"));
    sh("xdotool type --delay 30 " + quote(out.string()));
    ASSERT_TRUE(click_on("tr[data-name=\"d.txt\"] button.primary"));
    ASSERT_TRUE(wait_for([&] { return read_file(out / "d.txt") == d2; }, 30s)) << page_text();
    ASSERT_TRUE(click_on("#restore-to"));
    sh("xdotool key End key --repeat " + std::to_string(out.string().size() + 2) + " BackSpace");

    // "Restore deleted files" names what it brings back and asks; afterwards both are present.
    ASSERT_TRUE(browse_until_shown(browse, "e.txt\tdeleted")) << page_text();
    ASSERT_TRUE(click_on("#restore-deleted"));
    const std::string question = "Bring back 2 deleted files: " + (folder / "d.txt").string() +
                                 ", " + (folder / "e.txt").string() + "?";
    ASSERT_TRUE(wait_for([&] { return page_text().find(question) != std::string::npos; }, 20s))
        << page_text();
    snapshot("restore-deleted-question");
    EXPECT_FALSE(fs::exists(folder / "e.txt"));
    ASSERT_TRUE(click_on("#confirm-yes"));
    ASSERT_TRUE(wait_for(
        [&] { return read_file(folder / "e.txt") == e && read_file(folder / "d.txt") == d2; }, 30s))
        << page_text();
    ASSERT_TRUE(wait_for(
        [&] {
            const std::string t = page_text();
            return t.find("e.txt\tdeleted") == std::string::npos &&
                   t.find("d.txt\tdeleted") == std::string::npos &&
                   t.find("e.txt\t") != std::string::npos;
        },
        20s))
        << page_text();
    snapshot("restore-deleted-done");
}

TEST_F(BackupEndToEnd, AFolderOf2000EntriesOpensWithItsRowsShown) {
    constexpr int files = 2000;
    const fs::path big = root_ / "big";
    fs::create_directories(big);
    auto name = [](int i) { return "r" + std::to_string(10000 + i) + ".txt"; };
    for (int i = 0; i < files; ++i) write_file(big / name(i), "row " + std::to_string(i) + "\n");
    follow("click:add?list=backup&path=" + big.string());
    ASSERT_TRUE(show("restore"));
    const std::string whole = std::to_string(files) + " entries";
    std::string text;
    ASSERT_TRUE(browse_until_drawn("click:browse?pool=local&dir=" + big.string(), whole, text, 90s))
        << text.substr(0, 2000);

    // Opened with a real click from the list of protected folders.
    follow("click:browse?pool=local&dir=");
    ASSERT_TRUE(
        wait_for([&] { return page_text().find("protected folder") != std::string::npos; }, 10s));
    const std::string link = "#files a.dir[title=\"" + big.string() + "\"]";
    // Timed by asking where a row is (cheap for the page) rather than by reading the whole
    // page's text, which would itself keep the page busy.
    const fs::path where = root_ / "row.txt";
    auto drawn = [&](int i) {
        return ask("--locate " + quote("tr[data-name=\"" + name(i) + "\"]"), where) &&
               read_file(where).find(' ') != std::string::npos;
    };
    // A banner closing on its own may move the link between finding it and the click:
    // a click that opened nothing is made again.
    auto clicked = Clock::now();
    double first_rows = -1, all_rows = -1;
    for (int attempt = 0; attempt < 3 && first_rows < 0; ++attempt) {
        clicked = Clock::now();
        ASSERT_TRUE(click_on(link));
        wait_for(
            [&] {
                if (drawn(0))
                    first_rows = std::chrono::duration<double>(Clock::now() - clicked).count();
                return first_rows >= 0;
            },
            5s);
    }
    ASSERT_GE(first_rows, 0) << page_text().substr(0, 2000);
    ASSERT_TRUE(wait_for(
        [&] {
            if (drawn(files - 1))
                all_rows = std::chrono::duration<double>(Clock::now() - clicked).count();
            return all_rows >= 0;
        },
        60s))
        << page_text().substr(0, 2000);
    text = page_text();
    ASSERT_NE(text.find(whole), std::string::npos) << text.substr(0, 2000);
    ASSERT_TRUE(ask("--locate '#crumbs'", where));  // the picture shows the top of the list
    snapshot("restore-2000");
    std::cout << "2000 entries after a click, seen by polling: first rows after " << first_rows
              << " s, all rows after " << all_rows << " s; "
              << text.substr(text.find("gui-max-ms"),
                             text.find('\n', text.find("gui-max-ms")) - text.find("gui-max-ms"))
              << "\n";
    std::size_t rows = 0;
    for (std::size_t at = text.find("Restore newest"); at != std::string::npos;
         at = text.find("Restore newest", at + 1))
        ++rows;
    EXPECT_EQ(rows, std::size_t(files));
    for (int i : {0, 199, 200, files - 1}) {
        const std::size_t at = text.find("\n" + name(i) + "\t");
        ASSERT_NE(at, std::string::npos) << name(i);
        EXPECT_EQ(text.find("\n" + name(i) + "\t", at + 1), std::string::npos)
            << name(i) << " shown twice";
    }
}

}  // namespace backup_e2e
