#include "backupengine/group_flush.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backupengine/pool_naming.h"

namespace backupengine {
namespace {

namespace fs = std::filesystem;

// Each file gets its own outcome, in order: one that cannot be flushed spoils
// nothing else, also with files on two file systems in one group.
TEST(GroupFlush, EveryFileGetsItsOwnOutcome) {
    std::vector<fs::path> folders = {fs::temp_directory_path() / ("flush_" + temporary_name())};
    if (fs::is_directory("/dev/shm"))
        folders.push_back(fs::path("/dev/shm") / ("flush_" + temporary_name()));
    std::vector<std::string> files;
    std::vector<bool> expected;
    for (const auto& folder : folders) {
        fs::create_directories(folder);
        for (const char* name : {"a", "b"}) {
            std::ofstream((folder / name).string()) << "content of " << name;
            files.push_back((folder / name).string());
            expected.push_back(true);
        }
        files.push_back((folder / "missing").string());
        expected.push_back(false);
    }
    auto outcomes = flush_together(files);
    ASSERT_EQ(outcomes.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(outcomes[i].durable, expected[i]) << files[i];
        EXPECT_EQ(outcomes[i].error.empty(), expected[i]) << files[i] << ": " << outcomes[i].error;
    }
    EXPECT_TRUE(flush_together({}).empty());
    for (const auto& folder : folders) fs::remove_all(folder);
}

}  // namespace
}  // namespace backupengine
