// The agent with the engine stand-in (CDP/FilePathSrv.exe beside the test): a folder
// added to the backup list is protected into the local pool.
#include <gtest/gtest.h>

#include <fstream>

#include "agent/testing/standin_engine_fixture.h"

namespace {

namespace fs = std::filesystem;
using agent_testing::eventually;

class EngineStandInTest : public agent_testing::standin_engine_test {};

TEST_F(EngineStandInTest, AddedFolderIsProtectedAndListed) {
    const fs::path folder = home() / "documents";
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "a.txt") << "first file";
    std::ofstream(folder / "sub" / "b.txt") << "second file";

    auto added = autocall({{"AddToBackupList", folder.string()}});
    ASSERT_EQ(added.exit_code, 0) << added.err;

    const fs::path pool = home() / "engine" / "pool-local";
    for (const fs::path& file : {folder / "a.txt", folder / "sub" / "b.txt"}) {
        const fs::path stored = pool / file.relative_path();
        EXPECT_TRUE(eventually([&] { return fs::exists(stored); })) << stored;
    }

    const auto listed = autocall({{"Configuration.BackupList"}, {"Configuration.LocalBackupLocation"}});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find(folder.string() + "\n"), std::string::npos) << listed.out;

    const auto status = autocall({{"StatusVariant.GetStatusInformation"}});
    ASSERT_EQ(status.exit_code, 0) << status.err;
    for (const char* field :
         {"LocalStatus=", "RemoteStatus=", "VaultStatus=", "BackupStatus=", "BackupLast=",
          "BackupSchedule=", "LocalPool=", "ServerPool=", "ServerPoolActive=",
          "ServerPoolVersions=", "BackupBytesInUse=", "BackupBytesPending=", "BackupPercent=",
          "LocalProtected=", "LocalPending=", "RemoteProtected=", "RemotePending=",
          "VaultProtected=", "VaultPending="}) {
        EXPECT_NE(("\n" + status.out).find(std::string("\n") + field), std::string::npos)
            << field << " in\n" << status.out;
    }
}

}  // namespace
