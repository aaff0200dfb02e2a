#include "backupengine/work_queue.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace backupengine
