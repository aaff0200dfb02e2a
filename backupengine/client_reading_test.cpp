// The engine reads nothing outside what the user chose, names every item it could not
// protect, and tells of each failure once.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "backupengine/engine_fixture.h"

namespace backupengine::testing {
namespace {

class ClientReading : public EngineProcess {
  protected:
    void rescan() { ASSERT_EQ(post("<synchronize wait=\"1\"/>"), ""); }

    std::vector<std::string> failed_items() {
        return elements(post("<failed-items/>"), "failed-item");
    }

    // Every regular file in both pools, by path.
    std::vector<fs::path> pool_files() {
        std::vector<fs::path> files;
        for (const auto& pool : {local_pool_, remote_pool_})
            for (const auto& entry : fs::recursive_directory_iterator(pool))
                if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path());
        return files;
    }

    std::vector<std::string> failed_lines_in_log() {
        std::vector<std::string> lines;
        for (auto& entry :
             elements(read_file(home_ / "engine/replication.log"), "replication-status"))
            if (attribute(entry, "lastStatus") == "FAILED") lines.push_back(entry);
        return lines;
    }
};

// A folder in the selection is replaced by a link to a folder outside it after the
// scan queued its file and before the copy opens it.
TEST_F(ClientReading, AFolderSwappedForALinkNeverBringsOutsideFilesIn) {
    write_file(data_ / "sub" / "f.txt", "inside");
    write_file(home_ / "outside" / "f.txt", "OUTSIDE secret");
    write_file(home_ / "outside" / "only-outside.txt", "OUTSIDE only");
    // Links above a protected item are the user's choice.
    write_file(home_ / "real-parent" / "docs" / "d.txt", "docs");
    fs::create_directory_symlink(home_ / "real-parent", home_ / "parent-link");
    fs::path docs = home_ / "parent-link" / "docs";
    start_engine();
    enable_remote();
    ASSERT_EQ(post("<ReplicationThread priority=\"5\" throttle.kbs=\"0\"/>"), "");
    ASSERT_EQ(
        post("<rule name=\"Group1\" meta.data=\"" + data_.string() + "|" + docs.string() + "\"/>"),
        "");
    ASSERT_TRUE(eventually([&] {
        auto threads = elements(post("<thread-status/>"), "thread-status");
        return attribute(threads[0], "npending") == "2" && attribute(threads[3], "npending") == "0";
    }));
    fs::rename(data_ / "sub", home_ / "moved-sub");
    fs::create_directory_symlink(home_ / "outside", data_ / "sub");
    ASSERT_EQ(post("<ReplicationThread priority=\"5\" throttle.kbs=\"\"/>"), "");
    rescan();
    ASSERT_TRUE(eventually([&] {
        return read_file(stored(remote_pool_, docs / "d.txt")) == "docs" && nothing_pending();
    }));
    EXPECT_EQ(read_file(stored(local_pool_, docs / "d.txt")), "docs");
    auto files = pool_files();
    EXPECT_FALSE(files.empty());
    for (const auto& file : files) {
        EXPECT_EQ(read_file(file).rfind("OUTSIDE", 0), std::string::npos) << file;
        EXPECT_NE(file.filename(), "only-outside.txt") << file;
    }
    EXPECT_TRUE(failed_items().empty());
}

struct unprotected_case {
    const char* name;
    // Makes the gap below the test's home; gives the items to protect, "|"-separated
    // paths relative to the home.
    std::function<std::string(const fs::path& home)> arrange;
    const char* failed_path;  // relative to the home
    const char* reason;
    const char* queue;
    // Mends it; gives the new items to protect, or empty to keep them.
    std::function<std::string(const fs::path& home)> mend;
    // A client file stored once mended, relative to the home; null when mending
    // takes the item out of the selection.
    const char* protected_after;
};

void PrintTo(const unprotected_case& c, std::ostream* out) { *out << c.name; }

void write_at(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

const unprotected_case unprotected_cases[] = {
    {"UnreadableFile",
     [](const fs::path& home) {
         write_at(home / "data/secret.txt", "secret");
         fs::permissions(home / "data/secret.txt", fs::perms::none);
         return std::string("data");
     },
     "data/secret.txt", "permission denied: cannot read the file", "Local",
     [](const fs::path& home) {
         fs::permissions(home / "data/secret.txt", fs::perms::owner_read | fs::perms::owner_write);
         return std::string();
     },
     "data/secret.txt"},
    {"UnreadableFolder",
     [](const fs::path& home) {
         write_at(home / "data/locked/inner.txt", "inner");
         fs::permissions(home / "data/locked", fs::perms::none);
         return std::string("data");
     },
     "data/locked", "permission denied: cannot read the folder", "Scanner",
     [](const fs::path& home) {
         fs::permissions(home / "data/locked", fs::perms::owner_all);
         return std::string();
     },
     "data/locked/inner.txt"},
    {"ProtectedFolderThatIsALink",
     [](const fs::path& home) {
         write_at(home / "data/plain.txt", "plain");
         write_at(home / "elsewhere/x.txt", "elsewhere");
         fs::create_directory_symlink(home / "elsewhere", home / "linked");
         return std::string("data|linked");
     },
     "linked", "the protected folder is a symbolic link", "Scanner",
     [](const fs::path&) { return std::string("data"); }, nullptr},
    {"ProtectedFileThatIsALink",
     [](const fs::path& home) {
         write_at(home / "elsewhere.txt", "elsewhere");
         fs::create_symlink(home / "elsewhere.txt", home / "linked.txt");
         return std::string("linked.txt");
     },
     "linked.txt", "the protected file is a symbolic link", "Scanner",
     [](const fs::path& home) {
         fs::remove(home / "linked.txt");
         write_at(home / "linked.txt", "own");
         return std::string();
     },
     "linked.txt"},
};

class UnprotectedItem : public ClientReading,
                        public ::testing::WithParamInterface<unprotected_case> {
  protected:
    void protect_items(const std::string& relative_items) {
        std::string items;
        std::istringstream list(relative_items);
        for (std::string item; std::getline(list, item, '|');)
            items += (items.empty() ? "" : "|") + (home_ / item).string();
        ASSERT_EQ(post("<rule name=\"Group1\" meta.data=\"" + items + "\"/>"), "");
    }
};

// What the engine cannot protect is counted and named, not left behind an Idle
// status, and forgotten once it is protected or leaves the selection.
TEST_P(UnprotectedItem, IsCountedAndNamedUntilMended) {
    const auto& c = GetParam();
    std::string items = c.arrange(home_);
    start_engine_without_dac_override();
    ASSERT_FALSE(HasFatalFailure());
    protect_items(items);
    rescan();
    auto failed = failed_items();
    ASSERT_EQ(failed.size(), 1u) << post("<failed-items/>");
    EXPECT_EQ(attribute(failed[0], "queue"), c.queue);
    EXPECT_EQ(attribute(failed[0], "reason"), c.reason);
    EXPECT_EQ(attribute(failed[0], "path"), (home_ / c.failed_path).string());
    EXPECT_EQ(attribute(post("<status/>"), "FailedItems"), "1");
    if (c.protected_after) {
        EXPECT_FALSE(fs::exists(stored(local_pool_, home_ / c.protected_after)));
    }

    std::string new_items = c.mend(home_);
    if (!new_items.empty()) protect_items(new_items);
    // What the periodic rescan does.
    rescan();
    EXPECT_TRUE(failed_items().empty()) << post("<failed-items/>");
    std::string status = post("<status/>");
    EXPECT_EQ(attribute(status, "FailedItems"), "0");
    EXPECT_EQ(attribute(status, "LocalPending"), "0");
    if (c.protected_after) {
        EXPECT_TRUE(fs::exists(stored(local_pool_, home_ / c.protected_after)));
    }
    for (const auto& file : pool_files())
        EXPECT_NE(read_file(file), "elsewhere") << file << " came through a link";
}

INSTANTIATE_TEST_SUITE_P(ClientReading, UnprotectedItem, ::testing::ValuesIn(unprotected_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file whose pool folder leaves no room for a temporary's name fails on every
// rescan with the same reason: one FAILED line, in the log and in the diagnostics.
TEST_F(ClientReading, APathTooLongForThePoolFailsOnceInTheLogs) {
    // The pool folder fits a path; that folder plus "/" and a temporary's name does not.
    const std::size_t pool_folder_size = PATH_MAX - 16;
    fs::path folder = data_;
    std::size_t left = pool_folder_size - local_pool_.string().size() - data_.string().size();
    while (left > 0) {
        std::size_t name = std::min<std::size_t>(200, left - 1);
        if (left - (name + 1) == 1) --name;
        folder /= std::string(name, 'x');
        left -= name + 1;
    }
    fs::path file = folder / "f.txt";
    ASSERT_EQ(pool_path(local_pool_.string(), folder.string()).size(), pool_folder_size);
    write_file(file, "long");
    start_engine();
    protect(data_);
    ASSERT_TRUE(eventually([&] { return !failed_lines_in_log().empty(); }));
    for (int again = 0; again < 3; ++again) rescan();
    auto failed_lines = failed_lines_in_log();
    ASSERT_EQ(failed_lines.size(), 1u);
    EXPECT_EQ(attribute(failed_lines[0], "src"), file.string());
    std::string diagnostics = read_file(home_ / "engine-stderr.log");
    std::size_t told = 0;
    for (std::size_t at = diagnostics.find("cannot protect " + file.string());
         at != std::string::npos; at = diagnostics.find("cannot protect " + file.string(), at + 1))
        ++told;
    EXPECT_EQ(told, 1u);
    auto failed = failed_items();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(attribute(failed[0], "path"), file.string());
    EXPECT_EQ(attribute(failed[0], "reason").find(".fpsrv-tmp-"), std::string::npos);
    EXPECT_EQ(attribute(post("<status/>"), "LocalPending"), "1");
}

}  // namespace
}  // namespace backupengine::testing
