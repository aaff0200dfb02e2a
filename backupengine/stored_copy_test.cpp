/*
 * Checks the pool copy routines on a scratch root under the system temp folder, made fresh in
 * SetUp and removed whole in TearDown, so tests share no files. Each test writes client files with
 * exact mtimes, copies them through store, which runs write_temporary_copy and then commit_copy,
 * and checks the names, contents, mtimes and disk use left in the pool folder. Version names end
 * in "-FP" plus the seconds of the mtime of the copy they keep, and deletion records add
 * "deleted". Pruning, content stamps, leftover temporaries and the rule that folders are made only
 * below the pool root are tested on their own.
 */
#include "backupengine/stored_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

#include "backupengine/pool_naming.h"

namespace backupengine {
namespace {

namespace fs = std::filesystem;

class StoredCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("stored_copy_" + temporary_name());
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Sets both the access and the modification time (times[0] and times[1]) to mtime plus
    // nanoseconds. Version names and the same-second case below depend on these exact values.
    std::string write_client(const std::string& name, const std::string& content, time_t mtime,
                             long nanoseconds = 0) {
        std::string path = (root_ / name).string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        struct timespec times[2] = {{mtime, nanoseconds}, {mtime, nanoseconds}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    }

    // Returns "" when the commit kept no previous copy, the path of the version the previous copy
    // became when it kept one, or "failed: " and the reason from either step.
    std::string store(const std::string& client, const std::string& destination,
                      copy_control control = {}) {
        int fd = ::open(client.c_str(), O_RDONLY);
        struct stat info {};
        ::fstat(fd, &info);
        std::string error;
        // With this set, a file or folder standing where the copy must go becomes a version
        // instead of failing the copy (the "d" and "f" cases below).
        control.retire_files_in_the_way = true;  // as the pools do
        auto temporary = write_temporary_copy(fd, info, destination, control, error);
        ::close(fd);
        // The descriptor is already closed here, so the early return leaks nothing.
        if (!temporary) return "failed: " + error;
        auto result = commit_copy(*temporary, destination, true);
        return result.committed ? result.version : "failed: " + result.error;
    }

    // A stored copy put in place directly, as an earlier run left it.
    void store_at(const fs::path& path, const std::string& content, time_t mtime, long nanoseconds) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        struct timespec times[2] = {{mtime, nanoseconds}, {mtime, nanoseconds}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    // Lists one level only, and throws if the folder is missing, so calling it also asserts that
    // the folder exists. The set sorts names, so comparisons ignore directory order.
    std::set<std::string> names_in(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    // A missing file reads as "", because the failed stream yields an empty range.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root_;
};

// The first store has no previous copy and returns "". The second, at mtime 2000, keeps the copy
// of mtime 1000 as a-FP1000, and each file keeps its own mtime.
TEST_F(StoredCopy, ChangeKeepsThePreviousCopyAsItsVersion) {
    std::string destination = (root_ / "pool/home/a.doc").string();
    std::string client = write_client("a.doc", "first", 1000);
    EXPECT_EQ(store(client, destination), "");
    client = write_client("a.doc", "second, longer", 2000);
    EXPECT_EQ(store(client, destination), (root_ / "pool/home/a.doc-FP1000").string());

    EXPECT_EQ(read(destination), "second, longer");
    EXPECT_EQ(read(destination + "-FP1000"), "first");
    struct stat info {};
    ::stat(destination.c_str(), &info);
    EXPECT_EQ(info.st_mtim.tv_sec, 2000);
    ::stat((destination + "-FP1000").c_str(), &info);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000);
    EXPECT_EQ(names_in(root_ / "pool/home"), (std::set<std::string>{"a.doc", "a.doc-FP1000"}));
}

// What a commit does when the previous copy cannot simply become its version: it
// either finds a sound way or changes nothing and says why.
TEST_F(StoredCopy, CommitNeverLosesAVersion) {
    // 250 bytes plus "-FP1000" makes 257, over the 255-byte name limit, so the "too long" case
    // must refuse and keep the old copy.
    const std::string long_name(250, 'n');
    // names_after is compared with every pool entry that starts with the first component of name,
    // plus any temporary.
    struct Case {
        const char* what;
        std::string name;  // below pool/
        std::function<void(const fs::path& pool)> before;
        std::string outcome;  // "" committed, else a part of the reason
        std::set<std::string> names_after;
    } cases[] = {
        {"a change in the same second replaces the copy of that second", "s",
         [&](const fs::path& pool) { store_at(pool / "s", "early", 2000, 100); }, "",
         {"s"}},
        {"its version name held by other content: the copy takes the next second", "v",
         [&](const fs::path& pool) {
             // The version name v-FP1000 is held by other content, so 1001 is used. The mtime
             // check below then needs the kept copy to carry 1001 seconds.
             store_at(pool / "v", "current", 1000, 0);
             store_at(pool / "v-FP1000", "older", 1000, 0);
         },
         "", {"v", "v-FP1000", "v-FP1001"}},
        {"seconds of versions, deletion records or the new copy are passed over", "w",
         [&](const fs::path& pool) {
             // 1998 and 1999 are taken by versions, 2000 is the new copy's own second and 2001 is
             // taken by the record, so the old copy becomes w-FP2002.
             store_at(pool / "w", "current", 1998, 0);
             store_at(pool / "w-FP1998", "older", 1998, 0);
             store_at(pool / "w-FP1999", "older still", 1999, 0);
             store_at(pool / "w-FP2001deleted", "", 2001, 0);
         },
         "", {"w", "w-FP1998", "w-FP1999", "w-FP2001deleted", "w-FP2002"}},
        {"a version already linked by an interrupted commit is used", "l",
         [&](const fs::path& pool) {
             store_at(pool / "l", "current", 1000, 0);
             // A hard link already at the version name shares the content of "l", so the commit
             // uses it and adds no name.
             fs::create_hard_link(pool / "l", pool / "l-FP1000");
         },
         "", {"l", "l-FP1000"}},
        {"a name too long for a version keeps the old copy", long_name,
         [&](const fs::path& pool) { store_at(pool / long_name, "current", 1000, 0); },
         "too long", {long_name}},
        {"a folder where the file now is becomes a version", "d",
         [&](const fs::path& pool) {
             fs::create_directories(pool / "d");
             std::ofstream(pool / "d" / "inner") << "in";
             struct timespec times[2] = {{1500, 0}, {1500, 0}};
             ::utimensat(AT_FDCWD, (pool / "d").c_str(), times, 0);
         },
         "", {"d", "d-FP1500"}},
        {"a file where a folder is now needed becomes a version", "f/inner",
         [&](const fs::path& pool) { store_at(pool / "f", "was a file", 1200, 0); }, "",
         {"f", "f-FP1200"}},
    };
    // Each case starts from an empty pool.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path pool = root_ / "pool";
        fs::remove_all(pool);
        fs::create_directories(pool);
        c.before(pool);
        // Only cases whose before step put "current" at the destination must find that content
        // again afterwards.
        bool had_current =
            fs::is_regular_file(pool / c.name) && read((pool / c.name).string()) == "current";
        std::string client = write_client("client", "new content", 2000, 900);
        std::string result = store(client, (pool / c.name).string());
        if (c.outcome.empty()) {
            // rfind with position 0 tests only for a "failed" prefix.
            EXPECT_EQ(result.rfind("failed", 0), std::string::npos) << result;
            EXPECT_EQ(read((pool / c.name).string()), "new content");
        } else {
            EXPECT_NE(result.find(c.outcome), std::string::npos) << result;
            EXPECT_EQ(read((pool / c.name).string()), "current");
        }
        // Every version name tells its entry's mtime, and a previous copy is never lost.
        bool kept = !had_current || !c.outcome.empty();
        for (const auto& name : names_in(pool)) {
            struct stat info {};
            // lstat describes the entry itself, so the folder that became d-FP1500 is checked by
            // its own mtime.
            ASSERT_EQ(::lstat((pool / name).c_str(), &info), 0);
            // Current copies and deletion records carry no version mtime to check.
            if (name.find("-FP") == std::string::npos || is_deletion_record(name)) continue;
            EXPECT_TRUE(name.ends_with("-FP" + std::to_string(info.st_mtim.tv_sec))) << name;
            kept = kept || (S_ISREG(info.st_mode) && read((pool / name).string()) == "current");
        }
        EXPECT_TRUE(kept);
        // With no "/", find gives npos and top is the whole name; "f/inner" gives "f".
        std::string top = c.name.substr(0, c.name.find('/'));
        std::set<std::string> names;
        for (const auto& name : names_in(pool))
            if (name.compare(0, top.size(), top) == 0 || is_temporary_name(name)) names.insert(name);
        EXPECT_EQ(names, c.names_after);
    }
    // The pool still holds the last case, where the file f was kept as f-FP1200.
    EXPECT_EQ(read((root_ / "pool/f-FP1200").string()), "was a file");
}

// The 9 MiB client grows by "more" after each chunk, so its stat no longer matches the one taken
// before the copy.
TEST_F(StoredCopy, AFileChangedWhileCopiedIsNotCommitted) {
    std::string client = write_client("growing", std::string(9 << 20, 'x'), 1000);
    int fd = ::open(client.c_str(), O_RDONLY);
    struct stat info {};
    ::fstat(fd, &info);
    copy_control control;
    control.after_chunk = [&](std::size_t) { std::ofstream(client, std::ios::app) << "more"; };
    std::string error;
    copy_failure failure = copy_failure::none;
    auto temporary = write_temporary_copy(fd, info, (root_ / "pool/growing").string(), control,
                                          error, true, &failure);
    ::close(fd);
    EXPECT_FALSE(temporary);
    EXPECT_EQ(failure, copy_failure::changed);
    // The pool folder must exist yet hold nothing, so the partial temporary must be gone.
    EXPECT_TRUE(names_in(root_ / "pool").empty());
}

// A sparse file is stored with its holes: the copy takes the room of the data only,
// and reads the same everywhere.
TEST_F(StoredCopy, HolesStayHoles) {
    // Cases place 4 KiB blocks in a 1 GiB file: at both ends and at an unaligned middle offset
    // (300 MiB + 123), at 512 MiB alone, or nowhere.
    constexpr off_t gib = off_t{1} << 30;
    struct Case {
        const char* what;
        off_t size;
        std::vector<off_t> data_at;  // 4 KiB of data at each
    } cases[] = {
        {"data at both ends and in the middle", gib, {0, 300 * (1 << 20) + 123, gib - 4096}},
        {"a hole at the start and at the end", gib, {512 * (1 << 20)}},
        {"only a hole", gib, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string client = (root_ / "sparse").string();
        fs::remove(client);
        int fd = ::open(client.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // ftruncate sets the size without allocating blocks, so everything not written below stays
        // a hole.
        ASSERT_EQ(::ftruncate(fd, c.size), 0);
        std::string block(4096, '\0');
        unsigned seed = 1;
        for (off_t at : c.data_at) {
            // Letters from a running seed make each block differ from the others and from zeros,
            // so a misplaced block shows up.
            for (auto& b : block) b = static_cast<char>('a' + (seed++ * 7919) % 26);
            ASSERT_EQ(::pwrite(fd, block.data(), block.size(), at), 4096);
        }
        ::close(fd);
        std::string destination = (root_ / "pool/sparse").string();
        fs::remove(destination);
        ASSERT_EQ(store(client, destination), "");

        struct stat original {}, stored {};
        ASSERT_EQ(::stat(client.c_str(), &original), 0);
        ASSERT_EQ(::stat(destination.c_str(), &stored), 0);
        EXPECT_EQ(stored.st_size, c.size);
        // Blocks of 512 bytes: the data's room and a little for the file system.
        EXPECT_LE(stored.st_blocks, original.st_blocks + 64) << original.st_blocks;
        auto bytes_at = [](const std::string& path, off_t at, std::size_t n) {
            std::string bytes(n, '\0');
            int in = ::open(path.c_str(), O_RDONLY);
            // pread returns 0 at end of file and -1 on error; the clamp turns both into a shorter
            // string.
            bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::pread(in, bytes.data(), n, at))));
            ::close(in);
            return bytes;
        };
        std::vector<off_t> probes = c.data_at;
        // 12288 and gib / 2 + 4096 lie in holes (in the second case just past the block at 512
        // MiB), and size - 8192 reads the last 8 KiB, which includes the final data block in the
        // first case.
        probes.insert(probes.end(), {4096 * 3, gib / 2 + 4096, c.size - 8192});
        for (off_t at : probes)
            EXPECT_EQ(bytes_at(destination, at, 8192), bytes_at(client, at, 8192)) << at;
    }
}

// A copy told to stop at once must report "stopped" and leave the pool folder empty.
TEST_F(StoredCopy, StoppedCopyLeavesNothingBehind) {
    std::string destination = (root_ / "pool/big").string();
    std::string client = write_client("big", std::string(3 << 20, 'x'), 1000);
    copy_control control;
    control.should_stop = [] { return true; };
    EXPECT_EQ(store(client, destination, control), "failed: stopped");
    EXPECT_TRUE(names_in(root_ / "pool").empty());
}

// The four stores leave y at 400 with versions 100, 200 and 300, each holding its mtime as text.
// "yy" also starts with "y", but its version must not be taken for one of y's.
TEST_F(StoredCopy, PruningAndDeletionRecords) {
    fs::create_directories(root_ / "pool");
    std::string destination = (root_ / "pool/y").string();
    for (time_t t : {100, 200, 300, 400})
        store(write_client("y", std::to_string(t), t), destination);
    // Current copy 400, versions 100..300; another file's version is never touched.
    store(write_client("yy", "other", 50), (root_ / "pool/yy").string());
    store(write_client("yy", "other2", 60), (root_ / "pool/yy").string());

    // With 2, one of three versions goes, the oldest. Its content "100" accounts for the size of
    // 3.
    auto removed = prune_versions(destination, 2);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].path, destination + "-FP100");
    EXPECT_EQ(removed[0].size, 3);

    // The current copy becomes a version named by its own mtime, 400.
    EXPECT_EQ(retire_current_copy(destination), destination + "-FP400");
    EXPECT_EQ(write_deletion_record(destination, 900), destination + "-FP900deleted");
    EXPECT_EQ(names_in(root_ / "pool"), (std::set<std::string>{"y-FP200", "y-FP300", "y-FP400",
                                                               "y-FP900deleted", "yy", "yy-FP50"}));
    // With no copy of the file left, its deletion record goes as well.
    prune_versions(destination, 0);
    EXPECT_EQ(names_in(root_ / "pool"), (std::set<std::string>{"yy", "yy-FP50"}));
}

// A stored nanosecond field of 0 matches any client nanoseconds in the same second, as on a
// whole-second pool. A nonzero field must match exactly, as must the seconds and the size.
TEST(ContentStamp, SizeAndMtimeToThePoolsPrecision) {
    auto stamp = [](off_t size, time_t seconds, long nanoseconds) {
        struct stat info {};
        info.st_size = size;
        info.st_mtim = {seconds, nanoseconds};
        return info;
    };
    struct Case {
        struct stat client, stored;
        bool same;
    } cases[] = {
        {stamp(10, 100, 5), stamp(10, 100, 5), true},
        {stamp(10, 100, 5), stamp(10, 100, 0), true},  // whole-second pool
        {stamp(10, 100, 5), stamp(10, 100, 6), false},
        {stamp(10, 100, 0), stamp(10, 101, 0), false},
        {stamp(10, 100, 0), stamp(11, 100, 0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(same_content_stamp(c.client, c.stored), c.same)
            << c.client.st_mtim.tv_sec << "." << c.client.st_mtim.tv_nsec << " vs "
            << c.stored.st_mtim.tv_sec << "." << c.stored.st_mtim.tv_nsec;
}

// The temporary two folders down is found, so the search goes below the top folder. Only that one
// file is removed and counted.
TEST_F(StoredCopy, LeftoverTemporariesAreRemoved) {
    fs::create_directories(root_ / "pool/a/b");
    std::ofstream(root_ / "pool/a/b" / temporary_name()) << "partial";
    std::ofstream(root_ / "pool/a/kept") << "whole";
    EXPECT_EQ(remove_leftover_temporaries((root_ / "pool").string()), 1u);
    EXPECT_TRUE(names_in(root_ / "pool/a/b").empty());
    EXPECT_TRUE(fs::exists(root_ / "pool/a/kept"));
}

// A pool's copies make the folders they need below the pool, never the pool or what
// lies above it: a drive that is not mounted is not filled in on the disk beneath.
TEST_F(StoredCopy, FoldersAreMadeOnlyBelowThePoolRoot) {
    // While the pool root is missing, both stores fail and nothing is made under "drive". Once the
    // root exists, "home/u" is made below it.
    std::string client = write_client("c.txt", "content", 1000000000);
    fs::path pool = root_ / "drive" / "pool";
    copy_control control;
    control.make_folders_below = pool.string();
    EXPECT_EQ(store(client, (pool / "c.txt").string(), control).rfind("failed: ", 0), 0u);
    EXPECT_EQ(store(client, (pool / "home/u/c.txt").string(), control).rfind("failed: ", 0), 0u);
    EXPECT_FALSE(fs::exists(root_ / "drive"));
    fs::create_directories(pool);
    EXPECT_EQ(store(client, (pool / "home/u/c.txt").string(), control), "");
    EXPECT_EQ(read((pool / "home/u/c.txt").string()), "content");
}

}  // namespace
}  // namespace backupengine
