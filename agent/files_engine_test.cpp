// The file members end to end: the agent (through autocall) drives the engine stand-in,
// which protects a real folder into its pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent/testing/files_engine_fixture.h"
#include "backupengine/stored_name_encoding.h"

namespace {

namespace fs = std::filesystem;
using backupengine::testing::eventually;
using backupengine::testing::listed_names;
using backupengine::testing::read_file;
using backupengine::testing::write_file;
using platform::process::testing::ProgramOutcome;

using agent_testing::AgentFilesEngineTest;

TEST_F(AgentFilesEngineTest, VersionsRestoreStatusDeletedFilesAndPurge) {
    // Fixed modification times make the version names predictable: each older version is named
    // with the mtime it had.
    const time_t t0 = 1'700'000'000;
    const fs::path a = data_ / "a.txt";
    write_file(a, "one", t0);
    write_file(data_ / "b.txt", "bee", t0);
    // The plain agent call sets the backup list and the remote pool; the later calls use
    // agent_with_pools, which the fixture supplies.
    ProgramOutcome r = agent({"AddToBackupList", data_.string(), "--",
                              "Configuration.SetRemoteBackupLocation", remote_pool_.string(),
                              "Daily"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Protection happens in the background, so each step waits until the expected pool files
    // appear.
    ASSERT_TRUE(eventually([&] {
        return fs::exists(in_pool(local_pool_, "a.txt")) &&
               fs::exists(in_pool(remote_pool_, "a.txt")) &&
               fs::exists(in_pool(remote_pool_, "b.txt"));
    }));

    // Rewriting a.txt with a later mtime turns the previous content into the version
    // a.txt-FP1700000000; a second rewrite adds the version at t0 + 10.
    write_file(a, "two", t0 + 10);
    ASSERT_TRUE(eventually(
        [&] { return fs::exists(in_pool(local_pool_, "a.txt-FP" + std::to_string(t0))); }));
    write_file(a, "three", t0 + 20);
    ASSERT_TRUE(eventually(
        [&] { return fs::exists(in_pool(local_pool_, "a.txt-FP" + std::to_string(t0 + 10))); }));
    // Deleting b.txt leaves in the remote pool a record whose name starts with "b.txt-FP" and ends
    // with "deleted".
    fs::remove(data_ / "b.txt");
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : fs::directory_iterator(in_pool(remote_pool_, ""))) {
            const std::string name = e.path().filename().string();
            if (name.rfind("b.txt-FP", 0) == 0 && name.ends_with("deleted")) return true;
        }
        return false;
    }));
    // The remote copy of the newest content, for the status below.
    ASSERT_TRUE(eventually([&] {
        return read_file(in_pool(remote_pool_, "a.txt")) == "three";
    }));

    r = agent_with_pools({"GetLocalDirectoryListingString", data_.string(), "--",
                          "GetFileStatusRemote", a.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The expected rows are the current copy "three" (5 bytes) at t0 + 20, then "two" as -1 at t0
    // + 10 and "one" as -2 at t0, each 3 bytes.
    const std::string versions = "\"a.txt\",L1,L0,L5,L" + std::to_string(t0 + 20) +
                                 ":\"*\",L1,L-1,L3,L" + std::to_string(t0 + 10) +
                                 ":\"*\",L1,L-2,L3,L" + std::to_string(t0) + ":";
    EXPECT_NE(r.out.find(versions), std::string::npos) << r.out;
    // The status call runs last in the same process, and 2 means the remote copy's time equals the
    // file's time on disk.
    EXPECT_TRUE(r.out.ends_with("\n2\n")) << r.out;

    const fs::path restored = home_ / "restored.txt";
    // Version -1 is the content written at t0 + 10, so the restored file must read "two".
    r = agent_with_pools({"RestoreLocalFileVersion", a.string(), restored.string(), "-1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(eventually([&] { return read_file(restored) == "two"; }));

    r = agent_with_pools({"RestoreDeletedFiles", data_.string(), data_.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(
        eventually([&] { return read_file(data_ / "b.txt") == "bee"; }));

    // One version of a.txt leaves the remote pool, the others stay.
    const auto remote_a = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(in_pool(remote_pool_, ""))) {
            const std::string name = e.path().filename().string();
            if (name.rfind("a.txt", 0) == 0) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = remote_a();
    // Purging version -1 must remove exactly one a.txt entry, leaving the other names in place,
    // including the current copy "a.txt".
    r = agent_with_pools({"GetRemoteDirectoryListingString", data_.string(), "--",
                          "PurgeRemoteFileVersion", a.string(), "-1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_GE(before.size(), 2u) << r.out;
    EXPECT_TRUE(eventually([&] { return remote_a().size() == before.size() - 1; }));
    const std::vector<std::string> after = remote_a();
    EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()));
    EXPECT_NE(std::find(after.begin(), after.end(), "a.txt"), after.end());
}

// Names that read as the pools' own forms, and one too long for a deletion record, beside
// the files they could be taken for: each is listed under its own name, protected, and
// restored after deletion; purging a file leaves the one whose name only adds ".cdp".
TEST_F(AgentFilesEngineTest, LookAlikeAndLongNamesAreListedRestoredAndPurgedAsThemselves) {
    const time_t t0 = 1'600'000'000;
    // The 242-character name is the one too long for a deletion record; the others mimic version,
    // ".cdp" and pool names.
    const std::vector<std::string> hostile = {"colb-FP1600000000", "x.cdp", "Model-FP16.onnx",
                                              std::string(242, 'n'), ".fpsrv-pool"};
    const std::vector<std::string> siblings = {"colb", "x", "Model"};
    for (std::size_t i = 0; i < hostile.size(); ++i)
        write_file(data_ / hostile[i], "hostile " + std::to_string(i), t0);
    // The siblings get a later mtime, so they cannot be confused with any hostile entry's version.
    for (const auto& name : siblings) write_file(data_ / name, "sibling " + name, t0 + 16);
    ProgramOutcome r =
        agent({"AddToBackupList", data_.string(), "--", "Configuration.SetRemoteBackupLocation",
               remote_pool_.string(), "Daily"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(eventually([&] {
        for (const auto& name : hostile)
            if (!fs::exists(stored(remote_pool_, data_ / name))) return false;
        for (const auto& name : siblings)
            if (!fs::exists(stored(remote_pool_, data_ / name))) return false;
        // Besides the stored names, the wait also needs the engine to have nothing pending, so the
        // listing below sees a settled pool.
        return nothing_pending();
    }));

    r = agent_with_pools({"GetLocalDirectoryListingString", data_.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Each hostile file must show as its own file row, with the byte size of its content ("hostile
    // 0" is 9 bytes) and time t0. Both status calls must also report 2.
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        const std::string row = "\"" + hostile[i] + "\",L1,L0,L" +
                                std::to_string(("hostile " + std::to_string(i)).size()) + ",L" +
                                std::to_string(t0) + ":";
        EXPECT_NE(r.out.find(row), std::string::npos) << row << " in " << r.out;
        for (const char* status : {"GetFileStatusLocal", "GetFileStatusRemote"}) {
            const ProgramOutcome s = agent_with_pools({status, (data_ / hostile[i]).string()});
            EXPECT_EQ(s.out, "2\n") << status << " " << hostile[i];
        }
    }
    // Nothing is listed that is not one of the files.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), ':'),
              static_cast<long>(hostile.size() + siblings.size()))
        << r.out;

    for (const auto& name : hostile) fs::remove(data_ / name);
    ASSERT_TRUE(eventually([&] {
        for (const auto& name : hostile)
            if (fs::exists(stored(remote_pool_, data_ / name))) return false;
        return nothing_pending();
    }));
    r = agent_with_pools({"GetRemoteDirectoryListingString", data_.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Each deleted hostile file appears remotely as a deleted header row, "-1,1,0,0".
    for (const auto& name : hostile)
        EXPECT_NE(r.out.find("\"" + name + "\",-1,1,0,0:"), std::string::npos)
            << name << " in " << r.out;

    // Restoring into the same folder must bring back every hostile file's content, while the
    // siblings keep their own.
    r = agent_with_pools({"RestoreDeletedFiles", data_.string(), data_.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (std::size_t i = 0; i < hostile.size(); ++i)
        EXPECT_EQ(read_file(data_ / hostile[i]), "hostile " + std::to_string(i)) << hostile[i];
    for (const auto& name : siblings) EXPECT_EQ(read_file(data_ / name), "sibling " + name);

    // Purging x takes x's entries only; x.cdp's deletion record and last copy stay.
    ASSERT_TRUE(eventually([&] { return nothing_pending(); }));
    // Waiting for nothing pending first ensures the purge sees the deletion records and copies of
    // both x and x.cdp.
    r = agent_with_pools({"PurgeFile", (data_ / "x").string(), "0"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto remote_names =
        listed_names(post("<dir directory=\"" + stored(remote_pool_, data_) + "\"/>"));
    std::size_t x_entries = 0, x_cdp_entries = 0;
    for (const auto& name : remote_names) {
        x_entries += name == "x" || name.starts_with("x-FP");
        // x.cdp is stored under its encoded client name, so its entries are counted by that
        // prefix: its deletion record and last copy, at least two.
        x_cdp_entries += name.starts_with(backupengine::encode_client_name("x.cdp"));
    }
    EXPECT_EQ(x_entries, 0u);
    EXPECT_GE(x_cdp_entries, 2u);
}

}  // namespace
