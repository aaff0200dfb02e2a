// The agent with the engine stand-in (CDP/FilePathSrv.exe beside the test): a folder
// added to the backup list is protected into the pools, and listed and restored by the
// next process.
#include <gtest/gtest.h>

#include <fstream>

#include "agent/testing/standin_engine_fixture.h"

namespace {

namespace fs = std::filesystem;
using agent_testing::eventually;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class EngineStandInTest : public agent_testing::standin_engine_test {};

TEST_F(EngineStandInTest, AddedFolderIsProtectedAndListed) {
    const fs::path folder = home() / "documents";
    fs::create_directories(folder / "sub");
    // Each temporary stream closes at the end of its statement, so both files are complete before
    // the agent reads the folder.
    std::ofstream(folder / "a.txt") << "first file";
    std::ofstream(folder / "sub" / "b.txt") << "second file";

    auto added = autocall({{"AddToBackupList", folder.string()}});
    // A non-zero exit code stops the test here and shows the process's error output.
    ASSERT_EQ(added.exit_code, 0) << added.err;

    // Protection finishes after the call returns, so each copy is awaited; a copy's location is
    // the file's path without its root, placed under the pool folder.
    const fs::path pool = home() / "engine" / "pool-local";
    for (const fs::path& file : {folder / "a.txt", folder / "sub" / "b.txt"}) {
        const fs::path stored = pool / file.relative_path();
        EXPECT_TRUE(eventually([&] { return fs::exists(stored); })) << stored;
    }

    const auto listed = autocall({{"Configuration.BackupList"}, {"Configuration.LocalBackupLocation"}});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    // The trailing newline keeps a longer path that merely begins with the folder's path from
    // counting as a match.
    EXPECT_NE(listed.out.find(folder.string() + "\n"), std::string::npos) << listed.out;

    const auto status = autocall({{"StatusVariant.GetStatusInformation"}});
    ASSERT_EQ(status.exit_code, 0) << status.err;
    for (const char* field :
         {"LocalStatus=", "RemoteStatus=", "VaultStatus=", "BackupStatus=", "BackupLast=",
          "BackupSchedule=", "LocalPool=", "ServerPool=", "ServerPoolActive=",
          "ServerPoolVersions=", "BackupBytesInUse=", "BackupBytesPending=", "BackupPercent=",
          "LocalProtected=", "LocalPending=", "RemoteProtected=", "RemotePending=",
          "VaultProtected=", "VaultPending="}) {
        // Prefixing the output with a newline lets the first line match too, and makes each field
        // name count only at the start of a line.
        EXPECT_NE(("\n" + status.out).find(std::string("\n") + field), std::string::npos)
            << field << " in\n" << status.out;
    }
}

// Every autocall is a new agent object, as after a restart of the host: what one process
// protected, the next one lists and restores from both pools.
TEST_F(EngineStandInTest, ANewProcessListsAndRestoresWhatAnEarlierOneProtected) {
    const fs::path folder = home() / "documents";
    const fs::path remote = home() / "remote";
    fs::create_directories(folder);
    std::ofstream(folder / "a.txt") << "kept text";
    const auto protect =
        autocall({{"AddToBackupList", folder.string()},
                  {"Configuration.SetRemoteBackupLocation", remote.string(), "Daily"}});
    // The second process runs only after this one has exited successfully.
    ASSERT_EQ(protect.exit_code, 0) << protect.err;
    const fs::path local_copy =
        home() / "engine" / "pool-local" / (folder / "a.txt").relative_path();
    const fs::path remote_copy = remote / (folder / "a.txt").relative_path();
    // Both copies must exist before the later process starts, otherwise its listings could come
    // back empty.
    ASSERT_TRUE(eventually([&] { return fs::exists(local_copy) && fs::exists(remote_copy); }));

    const fs::path from_local = home() / "from-local.txt";
    const fs::path from_remote = home() / "from-remote.txt";
    const auto later = autocall(
        {{"GetLocalDirectoryListingString", folder.string()},
         {"GetRemoteDirectoryListingString", folder.string()},
         {"RestoreLocalFile", (folder / "a.txt").string(), from_local.string()},
         {"RestoreRemoteFileVersion", (folder / "a.txt").string(), from_remote.string(), "0"}});
    ASSERT_EQ(later.exit_code, 0) << later.err;
    // The local listing was requested first, so its row is searched for first.
    const std::size_t first = later.out.find("\"a.txt\",L1,L0,L9,");
    EXPECT_NE(first, std::string::npos) << later.out;
    // The search starts at the local row, so the remote row must come after it in the output.
    EXPECT_NE(later.out.find("\"a.txt\",1,0,9,", first), std::string::npos) << later.out;
    for (const fs::path& restored : {from_local, from_remote}) {
        // Restores are awaited like protection, then each restored file must hold exactly the
        // original text.
        ASSERT_TRUE(eventually([&] { return fs::exists(restored); })) << restored;
        std::ifstream in(restored);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "kept text") << restored;
    }
}

}  // namespace
