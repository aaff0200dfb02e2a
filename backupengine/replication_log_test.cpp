/*
 * Checks the replication log on a temporary file: ids carry on across reopening, lines come back
 * newest first with escaped values, and a log over its limit is moved aside while numbering goes
 * on.
 */
#include "backupengine/replication_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "backupengine/pool_naming.h"

namespace backupengine {
namespace {

TEST(ReplicationLog, LinesAreWholeNumberedAndNewestFirst) {
    auto file = std::filesystem::temp_directory_path() / ("replication_" + temporary_name());
    {
        replication_log log(file);
        log.append(
            {"SUCCESS", "Copy", "/a \"quoted\"", "/p/a", "local", 3, 1, local_copy_priority});
        log.append({"SUCCESS", "Unlink", "/b", "/p/b", "local", 4, 0, unlink_priority});
    }
    // A new object on the same file must find id 2 in the file and give the next line id 3.
    replication_log reopened(file);
    reopened.append({"FAILED", "Copy", "/c", "/p/c", "remote", 5, 2, remote_copy_priority});
    auto lines = reopened.newest(10);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" id=\"3\""), std::string::npos);
    EXPECT_NE(lines[0].find(" lastStatus=\"FAILED\""), std::string::npos);
    EXPECT_NE(lines[1].find(" action=\"Unlink\""), std::string::npos);
    EXPECT_NE(lines[1].find(" priority=\"10\""), std::string::npos);
    // The quotes in the source come back as %22, the escape that reply_element writes for '"'.
    EXPECT_NE(lines[2].find(" src=\"/a %22quoted%22\""), std::string::npos);
    EXPECT_EQ(reopened.newest(1).size(), 1u);
    std::filesystem::remove(file);
}

TEST(ReplicationLog, AFullLogIsMovedAsideAndNumberingGoesOn) {
    auto file = std::filesystem::temp_directory_path() / ("replication_" + temporary_name());
    // Each line is over 150 bytes from its attributes alone. Two lines stay under 400 bytes, and
    // the third crosses the limit and moves the file aside.
    replication_log log(file, 400);
    for (int i = 0; i < 3; ++i) log.append({"SUCCESS", "Copy", "/a", "/p/a", "local", 1, 0, 5});
    EXPECT_TRUE(std::filesystem::exists(file.string() + ".1"));
    log.append({"SUCCESS", "Copy", "/b", "/p/b", "local", 1, 0, 5});
    auto lines = log.newest(10);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find(" id=\"4\""), std::string::npos);
    // The new file holds only the fourth line, still numbered 4 because the counter lives in the
    // object.
    EXPECT_EQ(lines.size(), 1u);
    std::filesystem::remove(file);
    std::filesystem::remove(file.string() + ".1");
}

}  // namespace
}  // namespace backupengine
