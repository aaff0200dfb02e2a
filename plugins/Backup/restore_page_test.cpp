// The Restore page's logic against the recording agent: which copy a restore takes, the
// walk through subfolders, the questions asked before a file is replaced, progress, and
// the listing rows the page draws.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "plugins/Backup/backup_pages.h"
#include "plugins/Backup/restore_plan.h"
#include "plugins/Backup/testing/recording_agent.h"

namespace backup {
namespace {

namespace fs = std::filesystem;
using testing::RecordingAgent;

// A file with this content and modification time (seconds since 1970).
void make_file(const fs::path& p, const std::string& content, std::int64_t mtime) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    fs::last_write_time(p, std::chrono::file_clock::from_sys(
                               std::chrono::sys_seconds(std::chrono::seconds(mtime))));
}

// One local listing row; the first of a file carries its name, later ones "*".
std::string row(const std::string& name, int kind, int version, std::int64_t size,
                std::int64_t mtime) {
    return "\"" + name + "\",L" + std::to_string(kind) + ",L" + std::to_string(version) + ",L" +
           std::to_string(size) + ",L" + std::to_string(mtime) + ":";
}

PoolEntry entry(std::vector<StoredVersion> versions) {
    return {"f", false, false, std::move(versions)};
}

TEST(RestorePlan, AsItWasAtTakesTheNewestCopyStoredAtOrBeforeTheMoment) {
    // Newest first, as listed: a deletion record at 400 in front of copies of 300 and 100.
    const PoolEntry deleted =
        entry({{-1, 0, 400, true}, {-2, 30, 300, false}, {-3, 10, 100, false}});
    const PoolEntry kept = entry({{0, 50, 500, false}, {-1, 30, 300, false}, {-2, 10, 100, false}});
    const struct {
        const PoolEntry& e;
        std::optional<std::int64_t> at;
        std::optional<int> version;  // nothing: no copy is restored
    } cases[] = {
        {kept, std::nullopt, 0},
        {kept, 500, 0},
        {kept, 499, -1},
        {kept, 300, -1},
        {kept, 299, -2},
        {kept, 100, -2},
        {kept, 99, std::nullopt},
        // The newest real copy of a deleted file, never the record.
        {deleted, std::nullopt, -2},   // without a moment, deleted files come back too
        {deleted, 450, std::nullopt},  // at 450 the file was gone...
        {deleted, 399, -2},            // ...but before the deletion it was there
        {deleted, 150, -3},
    };
    for (const auto& c : cases) {
        const auto got = copy_to_restore(c.e, c.at);
        ASSERT_EQ(got.has_value(), c.version.has_value()) << (c.at ? *c.at : -1);
        if (got) {
            EXPECT_EQ(got->version, *c.version) << (c.at ? *c.at : -1);
        }
    }
    EXPECT_FALSE(copy_to_restore({"d", true, false, {{0, 0, 100, false}}},
                                 std::nullopt));  // folders walk instead
}

TEST(RestorePlan, OfferedVersionsShowEachCopyOnceAndNoDeletionRecord) {
    // A remote listing: a deleted file (header, record, two copies) and a file whose
    // copy is listed twice.
    const std::string text =
        "\"gone.txt\",-1,1,0,0:\"*\",-1,-1,0,400:\"*\",1,-2,30,300:\"*\",1,-3,10,100:"
        "\"twice.txt\",1,0,7,200:\"*\",1,-1,7,200:\"*\",1,-2,5,100:";
    const auto entries = parse_listing(text);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].deleted);
    const auto gone = offered_versions(entries[0]);
    ASSERT_EQ(gone.size(), 2u);
    EXPECT_EQ(gone[0].version,
              -2);  // "Restore newest" of a deleted file names its newest real copy
    EXPECT_EQ(gone[1].version, -3);
    const auto twice = offered_versions(entries[1]);
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0].version, 0);
    EXPECT_EQ(twice[1].version, -2);
}

class RestorePageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("restore_page_test_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        dir_ = (root_ / "docs").string();
        fs::create_directories(root_ / "docs");
        fs::create_directories(root_ / "out");
        env_.engine_running = [] { return true; };
    }
    void TearDown() override { fs::remove_all(root_); }

    // docs: same.txt (on disk as stored), changed.txt (changed since), gone.txt (deleted);
    // docs/sub: new.txt (made at 600), old.txt (deleted, stored at 100 and 300).
    void tree() {
        make_file(root_ / "docs/same.txt", "same", 500);
        make_file(root_ / "docs/changed.txt", "changed on disk", 700);
        make_file(root_ / "docs/sub/new.txt", "new", 600);
        agent_.listings["local:" + dir_] = row("changed.txt", 1, 0, 9, 500) +
                                           row("*", 1, -1, 3, 200) + row("gone.txt", 1, 0, 4, 250) +
                                           row("same.txt", 1, 0, 4, 500) + row("*", 1, -1, 2, 100) +
                                           row("sub", 0, 0, 0, 100);
        agent_.listings["local:" + dir_ + "/sub"] =
            row("new.txt", 1, 0, 3, 600) + row("old.txt", 1, 0, 5, 300) + row("*", 1, -1, 4, 100);
    }

    std::vector<std::string> restores() const {
        std::vector<std::string> out;
        for (const std::string& c : agent_.changes())
            if (c.rfind("restore", 0) == 0) out.push_back(c);
        return out;
    }

    static const PageUpdate* with(const std::vector<PageUpdate>& updates, const std::string& part) {
        for (const PageUpdate& u : updates)
            if (u.data.find(part) != std::string::npos) return &u;
        return nullptr;
    }

    fs::path root_;
    std::string dir_;
    RecordingAgent agent_;
    Environment env_;
};

TEST_F(RestorePageTest, APlanWalksSubfoldersAndSaysWhatHappensToEachFile) {
    tree();
    const std::string out = (root_ / "out").string();
    const struct {
        RestoreRequest request;
        std::vector<std::string> expected;  // name step destination version
    } cases[] = {
        {{Pool::local, dir_, {}, "", std::nullopt},
         {"changed.txt replace " + dir_ + "/changed.txt 0",
          "gone.txt restore " + dir_ + "/gone.txt 0", "same.txt same " + dir_ + "/same.txt 0",
          "sub/new.txt same " + dir_ + "/sub/new.txt 0",
          "sub/old.txt restore " + dir_ + "/sub/old.txt 0"}},
        // As it was at 300: changed.txt back to its copy of 200, same.txt to the one of
        // 100, new.txt did not exist yet.
        {{Pool::local, dir_, {}, "", 300},
         {"changed.txt replace " + dir_ + "/changed.txt -1",
          "gone.txt restore " + dir_ + "/gone.txt 0", "same.txt replace " + dir_ + "/same.txt -1",
          "sub/new.txt leave " + dir_ + "/sub/new.txt 0",
          "sub/old.txt restore " + dir_ + "/sub/old.txt 0"}},
        // Elsewhere, a whole folder goes into a folder of its name, chosen entries straight in.
        {{Pool::local, dir_, {}, out, 150},
         {"changed.txt leave " + out + "/docs/changed.txt 0",
          "gone.txt leave " + out + "/docs/gone.txt 0",
          "same.txt restore " + out + "/docs/same.txt -1",
          "sub/new.txt leave " + out + "/docs/sub/new.txt 0",
          "sub/old.txt restore " + out + "/docs/sub/old.txt -1"}},
        {{Pool::local, dir_, {"sub", "gone.txt"}, out, std::nullopt},
         {"gone.txt restore " + out + "/gone.txt 0",
          "sub/new.txt restore " + out + "/sub/new.txt 0",
          "sub/old.txt restore " + out + "/sub/old.txt 0"}},
    };
    for (const auto& c : cases) {
        const RestorePlan plan = plan_restore(agent_, c.request);
        EXPECT_TRUE(plan.complete);
        EXPECT_TRUE(plan.problems.empty());
        std::vector<std::string> got;
        for (const PlannedFile& f : plan.files)
            got.push_back(f.name + " " + step_name(f.step) + " " + f.destination + " " +
                          std::to_string(f.copy.version));
        EXPECT_EQ(got, c.expected) << (c.request.at ? *c.request.at : -1) << " " << c.request.to;
    }
    // A folder where a file was is left alone: the copy would land inside it.
    fs::create_directories(root_ / "docs/gone.txt");
    const RestorePlan blocked =
        plan_restore(agent_, {Pool::local, dir_, {"gone.txt"}, "", std::nullopt});
    ASSERT_EQ(blocked.files.size(), 1u);
    EXPECT_EQ(blocked.files[0].step, Step::blocked);
    BackupPages pages(agent_, env_);
    agent_.calls.clear();
    for (const std::string& link : std::vector<std::string>{
             "restoreitems?pool=local&overwrite=1&names=gone.txt&dir=" + dir_,
             "restore?pool=local&overwrite=1&version=0&file=" + dir_ + "/gone.txt"}) {
        bool named = false;
        for (const PageUpdate& u : pages.click(link))
            for (const Notice& n : u.notices) named = named || n.id == "DestinationIsFolder";
        EXPECT_TRUE(named) << link;
    }
    EXPECT_TRUE(restores().empty());
    fs::remove(root_ / "docs/gone.txt");

    // Each folder is listed once; a walk that stops at its limit says so.
    agent_.calls.clear();
    EXPECT_FALSE(plan_restore(agent_, {Pool::local, dir_, {}, "", std::nullopt}, 3).complete);
}

TEST_F(RestorePageTest, NothingIsWrittenOverAFileWithoutTheUsersYes) {
    tree();
    BackupPages pages(agent_, env_);
    const std::string file = dir_ + "/changed.txt";
    const struct {
        std::string link, question;  // the question names the file or files concerned
        std::string after_yes;       // the one call the same link makes with the user's yes
    } cases[] = {
        {"restore?pool=local&version=-1&file=" + file, "\"what\":\"replace\"",
         "restore(local," + file + "," + file + ",-1)"},
        {"restore?pool=local&version=0&file=" + dir_ + "/same.txt&to=" + dir_, "same.txt",
         "restore(local," + dir_ + "/same.txt," + dir_ + "/same.txt,0)"},
        {"restoreitems?pool=local&dir=" + dir_ + "&names=changed.txt",
         "\"files\":[\"" + file + "\"]", "restore(local," + file + "," + file + ",0)"},
        {"restoredeleted?pool=remote&dir=" + dir_, "\"what\":\"bring\"",
         "restore_deleted(" + dir_ + "," + dir_ + ")"},
    };
    agent_.listings["remote:" + dir_] = "\"gone.txt\",-1,1,0,0:\"*\",-1,-1,0,400:\"*\",1,-2,4,250:";
    for (const auto& c : cases) {
        agent_.calls.clear();
        auto updates = pages.click(c.link);
        EXPECT_TRUE(agent_.changes().empty()) << c.link;
        const PageUpdate* question = with(updates, "\"ask\":");
        ASSERT_NE(question, nullptr) << c.link;
        EXPECT_NE(question->data.find(c.question), std::string::npos) << question->data;
        // The page sends the link back with the consent the question carries.
        const bool deleted = c.link.rfind("restoredeleted", 0) == 0;
        const std::string consent = deleted ? "\"confirmed\":\"1\"" : "\"overwrite\":\"1\"";
        EXPECT_NE(question->data.find(consent), std::string::npos) << question->data;
        updates = pages.click(c.link + (deleted ? "&confirmed=1" : "&overwrite=1"));
        EXPECT_EQ(agent_.changes(), std::vector<std::string>{c.after_yes}) << c.link;
        EXPECT_EQ(with(updates, "\"ask\":"), nullptr) << c.link;
    }
}

TEST_F(RestorePageTest, AFolderRestoreGoesFileByFileWithProgressAndSkipsWhatIsAlreadyThere) {
    tree();
    std::vector<PageUpdate> sent;
    env_.send_now = [&](std::vector<PageUpdate> updates) {
        for (auto& u : updates) sent.push_back(std::move(u));
    };
    BackupPages pages(agent_, env_);
    // All is sent at once; what is left releases the page's busy button.
    const auto rest = pages.click("restoreitems?pool=local&dir=" + dir_ + "&overwrite=1");
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_TRUE(rest[0].done && rest[0].data.empty() && rest[0].notices.empty());
    EXPECT_EQ(restores(),
              (std::vector<std::string>{
                  "restore(local," + dir_ + "/changed.txt," + dir_ + "/changed.txt,0)",
                  "restore(local," + dir_ + "/gone.txt," + dir_ + "/gone.txt,0)",
                  "restore(local," + dir_ + "/sub/old.txt," + dir_ + "/sub/old.txt,0)"}));
    const PageUpdate* first = with(sent, "\"progress\":");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->data.find("\"done\":0,\"total\":3"), std::string::npos) << first->data;
    EXPECT_NE(with(sent, "\"done\":3,\"total\":3,\"failed\":0,\"name\":\"\",\"finished\":true"),
              nullptr);
    // Then the notice, then the folder's listing again.
    bool noticed = false;
    for (const PageUpdate& u : sent)
        for (const Notice& n : u.notices)
            noticed = noticed || (n.id == "ItemsRestored" && n.args[0] == "3");
    EXPECT_TRUE(noticed);
    EXPECT_NE(sent.back().data.find("\"rows\":"), std::string::npos);

    // A failing file is named; the others are still restored.
    sent.clear();
    agent_.calls.clear();
    agent_.outcomes["restore"] = Outcome::failure("5104: not found");
    pages.click("restoreitems?pool=local&dir=" + dir_ + "&names=gone.txt");
    ASSERT_EQ(restores().size(), 1u);
    bool named = false;
    for (const PageUpdate& u : sent)
        for (const Notice& n : u.notices)
            named = named ||
                    (n.id == "SomeNotRestored" && n.args[1] == dir_ + "/gone.txt: 5104: not found");
    EXPECT_TRUE(named);
}

TEST_F(RestorePageTest, APreviewShowsEachFilesVersionAndRestoresNothing) {
    tree();
    BackupPages pages(agent_, env_);
    const auto updates = pages.click("restoreitems?pool=local&dir=" + dir_ + "&at=300&preview=1");
    EXPECT_TRUE(agent_.changes().empty());
    const PageUpdate* preview = with(updates, "\"preview\":");
    ASSERT_NE(preview, nullptr);
    for (const std::string& part : std::vector<std::string>{
             "\"counts\":{\"restore\":2,\"replace\":2,\"same\":0,\"leave\":1,\"blocked\":0}",
             "[\"changed.txt\",\"replace\",", "[\"sub/new.txt\",\"leave\",",
             "[\"sub/old.txt\",\"restore\",\"" + dir_ + "/sub/old.txt\",300,5]",
             // The link that runs it, with the consent to replace; no preview any more.
             "\"args\":{\"at\":\"300\",\"dir\":\"" + dir_ +
                 "\",\"pool\":\"local\",\"overwrite\":\"1\"}"})
        EXPECT_NE(preview->data.find(part), std::string::npos) << part << "\n" << preview->data;
}

TEST_F(RestorePageTest, ListingRowsMarkDeletedEntriesAndTheCurrentCopy) {
    make_file(root_ / "docs/a.txt", "abc", 300);
    agent_.listings["remote:" + dir_] =
        "\"a.txt\",1,0,3,300:\"*\",1,-1,3,300:\"*\",1,-2,2,100:"
        "\"b.txt\",-1,1,0,0:\"*\",-1,-1,0,400:\"*\",1,-2,4,250:"
        "\"old\",0,0,0,100:";
    BackupPages pages(agent_, env_);
    const auto updates = pages.click("browse?pool=remote&dir=" + dir_);
    const PageUpdate* rows = with(updates, "\"rows\":");
    ASSERT_NE(rows, nullptr);
    for (const char* part :
         {R"(["a.txt",false,"protected",[[0,3,300,1],[-2,2,100,0]]])",
          R"(["b.txt",false,"deleted",[[-2,4,250,0]]])", R"(["old",true,"deleted",[]])"})
        EXPECT_NE(rows->data.find(part), std::string::npos) << part << "\n" << rows->data;
}

TEST_F(RestorePageTest, SearchFindsNamesBelowTheFolder) {
    tree();
    BackupPages pages(agent_, env_);
    pages.click("browse?pool=local&dir=" + dir_);
    const auto updates = pages.click("search?pool=local&q=OLD");
    const PageUpdate* rows = with(updates, "\"rows\":");
    ASSERT_NE(rows, nullptr);
    EXPECT_NE(rows->data.find(R"("search":"OLD")"), std::string::npos);
    EXPECT_NE(rows->data.find(R"("total":1,"rows":[["sub/old.txt",false,"deleted")"),
              std::string::npos)
        << rows->data;
    // Browsing ends the search.
    const auto again = pages.click("browse?pool=local&dir=" + dir_);
    EXPECT_NE(with(again, "\"rows\":")->data.find(R"("search":"","offset":0,"total":4)"),
              std::string::npos);
}

TEST_F(RestorePageTest, TheFirstRowsOfALongListingGoOutBeforeTheRest) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += row("f" + std::to_string(10000 + i), 1, 0, 1, 100);
    agent_.listings["local:" + dir_] = text;
    std::vector<std::size_t> rows_per_update;
    env_.send_now = [&](std::vector<PageUpdate> updates) {
        for (const PageUpdate& u : updates) {
            if (u.data.find("\"rows\":") == std::string::npos) continue;
            std::size_t n = 0;
            for (std::size_t at = u.data.find("[\"f1"); at != std::string::npos;
                 at = u.data.find("[\"f1", at + 1))
                ++n;
            rows_per_update.push_back(n);
        }
    };
    BackupPages pages(agent_, env_);
    pages.click("browse?pool=local&dir=" + dir_);
    EXPECT_EQ(rows_per_update,
              (std::vector<std::size_t>{RestorePage::kFirstRows, 2000 - RestorePage::kFirstRows}));
}

}  // namespace
}  // namespace backup
