// Every change of a protected file reaches the pools whole: a file turned back to an
// older content or time still gets its later versions, a file rewritten in place
// while it is copied is never stored as a mix, and holes stay holes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>

#include "backupengine/engine_fixture.h"

namespace backupengine {
namespace {

using namespace backupengine::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct stored_entry {
    std::string name;
    std::int64_t mtime = 0;
};

class CopyIntegrity : public EngineProcess {
  protected:
    // The entries of one client file in a pool folder, newest first, as listed.
    std::vector<stored_entry> group_of(const fs::path& pool, const fs::path& client) {
        std::string name = client.filename().string();
        std::vector<stored_entry> group;
        std::string listing =
            post("<dir directory=\"" + stored(pool, client.parent_path()) + "\"/>");
        for (const auto& file : elements(listing, "file")) {
            std::string filename = attribute(file, "filename");
            std::int64_t mtime = std::stoll(attribute(file, "mtime"));
            if (client_name_of(filename) == name) group.push_back({filename, mtime});
        }
        std::stable_sort(group.begin(), group.end(),
                         [](const auto& a, const auto& b) { return a.mtime > b.mtime; });
        return group;
    }

    // The engine has caught up with the client file: its current copy has the file's
    // content and time, and nothing is pending.
    bool caught_up(const fs::path& client) {
        struct stat live {
        }, copy{};
        fs::path current = stored(local_pool_, client);
        return ::stat(client.c_str(), &live) == 0 && ::stat(current.c_str(), &copy) == 0 &&
               live.st_mtim.tv_sec == copy.st_mtim.tv_sec &&
               read_file(current) == read_file(client) && nothing_pending();
    }

    std::string replicate(const std::string& source, const fs::path& destination) {
        return post("<replicate vfs=\"copy\" src=\"" + source + "\" dst=\"" + destination.string() +
                    "\" priority=\"9\"/>");
    }

    std::size_t failures_logged() {
        std::size_t failures = 0;
        for (const auto& entry :
             elements(read_file(home_ / "engine/replication.log"), "replication-status"))
            failures += attribute(entry, "lastStatus") == "FAILED";
        return failures;
    }
};

// A file turned back to an older content or an older time: restored in place,
// copied back with its time kept, or touched into the past onto a second whose
// version holds other content. Later edits are still protected, no version is lost,
// and every version name tells its entry's mtime.
TEST_F(CopyIntegrity, AFileTurnedBackKeepsGettingVersions) {
    struct Case {
        const char* name;
        // Turns the live file back; the engine has "one"@1000000000 as a version and
        // "two"@1000000100 as the current copy.
        std::function<void(const fs::path& live)> turn_back;
        bool restored_in_place;
        std::vector<std::string> contents_after_edit;  // newest first
    } cases[] = {
        {"restored.doc",
         [this](const fs::path& live) {
             ASSERT_EQ(replicate(stored(local_pool_, live) + "-FP1000000000", live), "");
         },
         true,
         {"edit", "one", "two", "one"}},
        {"copied-back.doc",
         [this](const fs::path& live) {
             // A restore elsewhere keeps the stored time; cp -p brings it back.
             fs::path elsewhere = home_ / "restore" / live.filename();
             ASSERT_EQ(replicate(stored(local_pool_, live) + "-FP1000000000", elsewhere), "");
             struct stat info {};
             ASSERT_EQ(::stat(elsewhere.c_str(), &info), 0);
             EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
             write_file(live, read_file(elsewhere), 1000000000);
         },
         false,
         {"edit", "two", "one", "one"}},
        {"touched-back.doc",
         [](const fs::path& live) { write_file(live, "three", 1000000000); },
         false,
         {"edit", "two", "three", "one"}},
    };
    start_engine();
    protect(data_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path live = data_ / c.name;
        write_file(live, "one", 1000000000);
        ASSERT_TRUE(eventually([&] { return caught_up(live); }));
        write_file(live, "two", 1000000100);
        ASSERT_TRUE(eventually([&] { return caught_up(live); }));

        std::time_t before = std::time(nullptr);
        c.turn_back(live);
        ASSERT_TRUE(eventually([&] { return caught_up(live); }));
        if (c.restored_in_place) {
            // A new change: the restored content is version 0 of the file.
            struct stat info {};
            ASSERT_EQ(::stat(live.c_str(), &info), 0);
            EXPECT_GE(info.st_mtim.tv_sec, before);
            auto group = group_of(local_pool_, live);
            ASSERT_GE(group.size(), 2u);
            EXPECT_EQ(group[0].name, c.name);
            EXPECT_GT(group[0].mtime, group[1].mtime);
        }

        write_file(live, "edit", std::time(nullptr) + 1);
        ASSERT_TRUE(eventually([&] { return caught_up(live); }))
            << read_file(home_ / "engine-stderr.log");
        auto group = group_of(local_pool_, live);
        std::vector<std::string> contents;
        for (const auto& entry : group) {
            fs::path path = fs::path(stored(local_pool_, live.parent_path())) / entry.name;
            contents.push_back(read_file(path));
            if (entry.name != c.name) {
                EXPECT_TRUE(entry.name.ends_with("-FP" + std::to_string(entry.mtime)))
                    << entry.name << " has mtime " << entry.mtime;
            }
        }
        EXPECT_EQ(contents, c.contents_after_edit);
        EXPECT_EQ(failures_logged(), 0u);
    }
    EXPECT_EQ(read_file(home_ / "engine-stderr.log").find("same second"), std::string::npos);
}

// One whole pattern: the 8-byte word `k` over the whole size.
std::string pattern(std::uint64_t k, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at + 8 <= size; at += 8) std::memcpy(bytes.data() + at, &k, 8);
    return bytes;
}

// The pattern number of a file that holds exactly one whole pattern, or a text
// saying what else it holds.
std::string whole_pattern_of(const std::string& bytes, std::size_t size) {
    if (bytes.size() != size) return "size " + std::to_string(bytes.size());
    std::uint64_t k = 0;
    std::memcpy(&k, bytes.data(), 8);
    for (std::size_t at = 8; at + 8 <= size; at += 8)
        if (std::memcmp(bytes.data() + at, &k, 8) != 0) {
            std::uint64_t other = 0;
            std::memcpy(&other, bytes.data() + at, 8);
            return "torn: pattern " + std::to_string(k) + " then " + std::to_string(other) +
                   " at " + std::to_string(at);
        }
    return std::to_string(k);
}

bool is_whole(const std::string& seen) {
    return !seen.empty() && seen.find_first_not_of("0123456789") == std::string::npos;
}

// A file rewritten in place, one whole pattern per write, while the engine copies
// it: every entry that ever stands under a stored name holds one whole pattern, and
// once the writer stops, the current copies hold its last one. On the test's own
// file system and on a tmpfs, whose stamps keep one value for a whole clock tick.
TEST_F(CopyIntegrity, AFileRewrittenInPlaceIsNeverStoredTorn) {
    constexpr std::size_t size = 2 << 20;
    constexpr int rounds = 40, writes_per_round = 25;
    std::vector<fs::path> folders = {data_ / "churn"};
    fs::path shm = fs::path("/dev/shm") / home_.filename();
    std::error_code no_tmpfs;
    if (fs::create_directories(shm, no_tmpfs)) folders.push_back(shm);
    struct remove_shm {
        fs::path folder;
        ~remove_shm() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } cleanup{shm};
    for (const auto& folder : folders) {
        fs::create_directories(folder);
        std::ofstream(folder / "churn.bin", std::ios::binary) << pattern(0, size);
    }
    start_engine();
    enable_remote();
    for (const char* retain : {"local", "remote"})
        ASSERT_EQ(post(std::string("<retain name=\"") + retain + "\" category1files=\"100000\"/>"),
                  "");
    std::string list;
    for (const auto& folder : folders) list += (list.empty() ? "" : "|") + folder.string();
    ASSERT_EQ(post("<rule name=\"Group1\" meta.data=\"" + list + "\"/>"), "");

    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.string());
        fs::path churn = folder / "churn.bin";
        fs::path local = stored(local_pool_, churn), remote = stored(remote_pool_, churn);
        ASSERT_TRUE(eventually([&] { return read_file(remote) == pattern(0, size); }));

        // Reads the stored copies all along: a torn copy may be replaced within moments.
        std::atomic<bool> writing{true};
        std::atomic<int> reads{0};
        std::string torn;
        std::thread watcher([&] {
            while (writing) {
                for (const auto& path : {local, remote}) {
                    std::string bytes = read_file(path);
                    if (bytes.empty()) continue;  // between a rename and the next read
                    std::string seen = whole_pattern_of(bytes, size);
                    if (!is_whole(seen) && torn.empty()) torn = path.string() + ": " + seen;
                    ++reads;
                }
            }
        });
        std::uint64_t k = 0;
        int stuck_round = -1;
        for (int round = 0; round < rounds && stuck_round < 0; ++round) {
            for (int write = 0; write < writes_per_round; ++write) {
                std::string bytes = pattern(++k, size);
                int fd = ::open(churn.c_str(), O_WRONLY);
                EXPECT_EQ(::pwrite(fd, bytes.data(), size, 0), static_cast<ssize_t>(size));
                ::close(fd);
            }
            // The engine gets to store the round's last pattern before the next round.
            if (!eventually([&] { return read_file(local) == pattern(k, size); }, 60s))
                stuck_round = round;
        }
        writing = false;
        watcher.join();
        EXPECT_EQ(torn, "");
        ASSERT_EQ(stuck_round, -1)
            << "the local copy holds " << whole_pattern_of(read_file(local), size) << ", not " << k;
        EXPECT_GT(reads.load(), 0);

        ASSERT_EQ(post("<synchronize wait=\"1\"/>"), "");
        ASSERT_TRUE(eventually([&] { return nothing_pending(); }, 60s));
        std::size_t entries = 0;
        for (const auto& pool : {local_pool_, remote_pool_}) {
            for (const auto& entry : fs::directory_iterator(stored(pool, folder))) {
                ++entries;
                std::string seen = whole_pattern_of(read_file(entry.path()), size);
                EXPECT_TRUE(is_whole(seen)) << entry.path() << ": " << seen;
            }
        }
        EXPECT_GT(entries, 2u);
        EXPECT_EQ(read_file(local), pattern(k, size));
        EXPECT_EQ(read_file(remote), pattern(k, size));
    }
}

// A sparse file of 1 GiB with a few KiB of data takes the room of its data in both
// pools and in a restore, and reads the same where it has data.
TEST_F(CopyIntegrity, SparseFilesKeepTheirHolesInPoolsAndRestores) {
    constexpr off_t size = off_t{1} << 30;
    const std::vector<off_t> data_at = {0, 200 * (1 << 20) + 17, size - 4096};
    fs::path sparse = data_ / "sparse.img";
    {
        int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        std::string block = random_bytes(4096, 5);
        for (off_t at : data_at) ASSERT_EQ(::pwrite(fd, block.data(), block.size(), at), 4096);
        ::close(fd);
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, sparse.c_str(), times, 0), 0);
    }
    start_engine();
    enable_remote();
    protect(data_);
    fs::path local = stored(local_pool_, sparse), remote = stored(remote_pool_, sparse);
    ASSERT_TRUE(eventually([&] { return fs::exists(remote) && nothing_pending(); }, 120s));
    fs::path restored = home_ / "restore" / "sparse.img";
    ASSERT_EQ(post("<replicate vfs=\"copy\" src=\"" + local.string() + "\" dst=\"" +
                   restored.string() + "\" priority=\"9\"/>"),
              "");

    auto hash_at = [](const fs::path& path, off_t at) {
        std::string bytes(8192, '\0');
        int fd = ::open(path.c_str(), O_RDONLY);
        ssize_t n = ::pread(fd, bytes.data(), bytes.size(), at);
        ::close(fd);
        bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        return std::hash<std::string>{}(bytes);
    };
    struct stat original {};
    ASSERT_EQ(::stat(sparse.c_str(), &original), 0);
    for (const auto& copy : {local, remote, restored}) {
        SCOPED_TRACE(copy.string());
        struct stat info {};
        ASSERT_EQ(::stat(copy.c_str(), &info), 0);
        EXPECT_EQ(info.st_size, size);
        EXPECT_LE(info.st_blocks, original.st_blocks + 64);
        for (off_t at : data_at) EXPECT_EQ(hash_at(copy, at), hash_at(sparse, at)) << at;
        EXPECT_EQ(hash_at(copy, size / 2), hash_at(sparse, size / 2));
    }
}

}  // namespace
}  // namespace backupengine
