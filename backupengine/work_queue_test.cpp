#include "backupengine/work_queue.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "backupengine/pool_naming.h"
#include "backupengine/replication_log.h"

namespace backupengine {
namespace {

TEST(WorkQueue, APathWaitsOnceAndComesBackWhenChangedDuringWork) {
    work_queue queue;
    queue.push("/a", 10);
    queue.push("/b", 5);
    queue.push("/a", 12);  // still waiting: not queued twice, the larger size counts
    EXPECT_EQ(queue.pending(), 2u);
    EXPECT_EQ(queue.pending_bytes(), 17);

    EXPECT_EQ(queue.pop(), "/a");
    queue.push("/a", 12);  // changed while being copied
    EXPECT_EQ(queue.pop(), "/b");
    queue.done("/b");
    EXPECT_EQ(queue.pending(), 1u);
    queue.done("/a");
    EXPECT_EQ(queue.pending(), 1u);
    EXPECT_EQ(queue.pop(), "/a");
    queue.done("/a");
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(queue.pending_bytes(), 0);

    queue.push("/c", 1);
    queue.push("/d", 2);
    EXPECT_EQ(queue.clear(), 2u);
    EXPECT_EQ(queue.pending_bytes(), 0);
    queue.close();
    EXPECT_EQ(queue.pop(), std::nullopt);
}

TEST(ReplicationLog, LinesAreWholeNumberedAndNewestFirst) {
    auto file = std::filesystem::temp_directory_path() / ("replication_" + temporary_name());
    {
        replication_log log(file);
        log.append(
            {"SUCCESS", "Copy", "/a \"quoted\"", "/p/a", "local", 3, 1, local_copy_priority});
        log.append({"SUCCESS", "Unlink", "/b", "/p/b", "local", 4, 0, unlink_priority});
    }
    replication_log reopened(file);
    reopened.append({"FAILED", "Copy", "/c", "/p/c", "remote", 5, 2, remote_copy_priority});
    auto lines = reopened.newest(10);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" id=\"3\""), std::string::npos);
    EXPECT_NE(lines[0].find(" lastStatus=\"FAILED\""), std::string::npos);
    EXPECT_NE(lines[1].find(" action=\"Unlink\""), std::string::npos);
    EXPECT_NE(lines[1].find(" priority=\"10\""), std::string::npos);
    EXPECT_NE(lines[2].find(" src=\"/a %22quoted%22\""), std::string::npos);
    EXPECT_EQ(reopened.newest(1).size(), 1u);
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace backupengine
