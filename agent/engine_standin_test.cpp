// The agent with the engine stand-in (CDP/FilePathSrv.exe beside the test): a folder
// added to the backup list is protected into the local pool.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "agent/engine/access_token.h"
#include "agent/testing/agent_engine_fixture.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit = 60s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

class EngineStandInTest : public agent_testing::agent_engine_test {
  protected:
    void SetUp() override {
        agent_engine_test::SetUp();
        if (HasFatalFailure()) return;
        std::error_code error;
        const auto pid = platform::process::spawn(
            {(fs::path(platform::process::program_folder()) / "CDP" / "FilePathSrv.exe").string()},
            error);
        ASSERT_TRUE(pid.has_value()) << error.message();
        engine_ = *pid;
        // The agent reads the engine's token where the installation keeps it.
        std::string token;
        ASSERT_TRUE(eventually([&] {
            std::ifstream file(bf::token_file_path());
            std::string line;
            std::getline(file, line);
            std::getline(file, line);
            token = platform::text::utf16_to_utf8(
                bf::token_from_url_line(platform::text::utf8_to_utf16(line)));
            return !token.empty();
        })) << "the engine wrote no token";
        const std::u16string wide = platform::text::utf8_to_utf16(token);
        create_token_key(&wide);
    }

    void TearDown() override {
        if (engine_ > 0) {
            std::error_code ignored;
            platform::process::terminate(engine_, ignored);
            platform::process::wait_until_ended({engine_}, 20s);
        }
        agent_engine_test::TearDown();
    }

    int engine_ = -1;
};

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
