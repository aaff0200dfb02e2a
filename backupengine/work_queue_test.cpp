#include "backupengine/work_queue.h"

#include <gtest/gtest.h>

#include <chrono>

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

// A path set aside to settle counts as pending, is never handed out before its time,
// and is handed out by a waiting pop once it is due.
TEST(WorkQueue, APathSetAsideWaitsForItsTime) {
    using clock = work_queue::clock;
    work_queue queue;
    auto due = clock::now() + std::chrono::milliseconds(30);
    queue.push_at("/a", 4, due);
    queue.push("/a", 4);  // a change meanwhile does not bring it forward
    EXPECT_EQ(queue.pending(), 1u);
    EXPECT_EQ(queue.pending_bytes(), 4);
    queue.push("/b", 1);
    EXPECT_EQ(queue.try_pop(), "/b");
    queue.done("/b");
    EXPECT_EQ(queue.try_pop(), std::nullopt);
    EXPECT_EQ(queue.pop(), "/a");
    EXPECT_GE(clock::now(), due);

    // Set aside again by its own worker: back only once due, unless changed at once.
    struct Case {
        const char* what;
        bool changed_too;
        bool ready_when_done;
    } cases[] = {
        {"set aside while in work", false, false},
        {"changed while in work as well", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        due = clock::now() + std::chrono::milliseconds(30);
        queue.push_at("/a", 4, due);
        if (c.changed_too) queue.push("/a", 4);
        queue.done("/a");
        EXPECT_EQ(queue.pending(), 1u);
        if (c.ready_when_done) {
            EXPECT_EQ(queue.try_pop(), "/a");
        } else {
            EXPECT_EQ(queue.try_pop(), std::nullopt);
            EXPECT_EQ(queue.pop(), "/a");
            EXPECT_GE(clock::now(), due);
        }
    }
    queue.done("/a");
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(queue.pending_bytes(), 0);

    queue.push_at("/c", 7, clock::now() + std::chrono::hours(1));
    EXPECT_EQ(queue.clear(), 1u);
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(queue.pending_bytes(), 0);
}

}  // namespace
}  // namespace backupengine
