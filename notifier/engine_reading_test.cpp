/*
 * Checks that engine replies are read into one reading, including escapes and filters, and checks
 * the rule for when failed items are asked for. It also checks the order in which engine_poller
 * runs commands and readings. handed_over collects, in order, what the poller's thread hands over,
 * and lets the test's thread wait until a given count has arrived, so the poller test sees a fixed
 * sequence without sleeping.
 */
#include "notifier/engine_reading.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "notifier/engine_poller.h"
#include "platform/text/text.h"

namespace notifier {
namespace {

// Replies as the engine writes them: values escaped, free text last.
const std::u16string status =
    u"<status LocalStatus=\"Paused\" RemoteStatus=\"Unreachable\" VaultStatus=\"Disabled\" "
    u"LocalPending=\"12\" RemotePending=\"3\" FailedItems=\"2\" LocalPoolState=\"ready\" "
    u"RemotePoolState=\"missing\"/>";
// The first path holds an escaped '=' that has to come out decoded.
const std::u16string failed =
    u"<failed-item queue=\"Local\" reason=\"permission denied: cannot read the file\" "
    u"path=\"/home/u/a%3Db.doc\"/>"
    u"<failed-item queue=\"Scanner\" reason=\"cannot read the folder\" path=\"/home/u/x y\"/>";
const std::u16string threads =
    u"<thread-status name=\"Local\" status=\"Paused\" src=\"\" size=\"0\"/>"
    u"<thread-status name=\"Restore\" status=\"Running\" src=\"/p/a\" size=\"10\"/>";
// Newest first: the middle entry has priority 5 and has to be skipped, and the last destination
// holds escaped quotes.
const std::u16string log =
    u"<replication-status when=\"2026-01-01 10:00:02\" lastStatus=\"FAILED\" action=\"Copy\" "
    u"src=\"/pool/r/b\" dst=\"/r/b\" retain=\"\" size=\"1\" time=\"0\" id=\"12\" priority=\"9\"/>"
    u"<replication-status when=\"2026-01-01 10:00:01\" lastStatus=\"SUCCESS\" action=\"Copy\" "
    u"src=\"/home/u/a\" dst=\"/pool/home/u/a\" retain=\"\" size=\"1\" time=\"0\" id=\"11\" "
    u"priority=\"5\"/>"
    u"<replication-status when=\"2026-01-01 10:00:00\" lastStatus=\"SUCCESS\" action=\"Copy\" "
    u"src=\"/pool/r/a\" dst=\"/r/%22a%22\" retain=\"\" size=\"1\" time=\"0\" id=\"10\" "
    u"priority=\"9\"/>";

TEST(EngineReading, RepliesAreReadIntoOneReading) {
    const engine_reading r = reading_from_replies(status, failed, threads, log);
    EXPECT_TRUE(r.reachable);
    EXPECT_EQ(r.local_status, "Paused");
    EXPECT_EQ(r.remote_status, "Unreachable");
    EXPECT_EQ(r.local_pending, 12);
    EXPECT_EQ(r.remote_pending, 3);
    EXPECT_EQ(r.local_pool_state, "ready");
    // Failed items keep their reply order.
    EXPECT_EQ(r.failed, (std::vector<failed_item>{
                            {"Local", "permission denied: cannot read the file", "/home/u/a=b.doc"},
                            {"Scanner", "cannot read the folder", "/home/u/x y"}}));
    EXPECT_TRUE(r.restore_running);
    // Only the restores' copies (priority 9), escapes undone.
    ASSERT_EQ(r.restores.size(), 2u);
    // Restores keep log order, newest first: id 12 (FAILED) and then 10.
    EXPECT_EQ(r.restores[0].id, 12u);
    EXPECT_FALSE(r.restores[0].succeeded);
    EXPECT_EQ(r.restores[1].id, 10u);
    EXPECT_TRUE(r.restores[1].succeeded);
    EXPECT_EQ(r.restores[1].destination, "/r/\"a\"");
}

TEST(EngineReading, EmptyRepliesMeanNothingFailedAndNoRestore) {
    const engine_reading r = reading_from_replies(
        u"<status LocalStatus=\"Idle\" RemoteStatus=\"Disabled\" LocalPending=\"0\"/>", u"",
        u"<thread-status name=\"Restore\" status=\"Idle\"/>", u"");
    EXPECT_TRUE(r.reachable);
    EXPECT_TRUE(r.failed.empty());
    EXPECT_FALSE(r.restore_running);
    EXPECT_TRUE(r.restores.empty());
}

TEST(EngineReading, TheFailedItemsAreAskedForOnlyWhenTheStatusCountsSome) {
    const struct {
        std::u16string status;
        bool asked;
    } rows[] = {
        {u"<status LocalStatus=\"Idle\" FailedItems=\"0\" LocalPoolState=\"ready\"/>", false},
        {u"<status LocalStatus=\"Idle\" FailedItems=\"3\" LocalPoolState=\"ready\"/>", true},
        // An engine that does not count them.
        {u"<status LocalStatus=\"Idle\" LocalPending=\"0\"/>", true},
    };
    // The stream output names the status that failed.
    for (const auto& row : rows)
        EXPECT_EQ(status_counts_failed_items(row.status), row.asked)
            << platform::text::utf16_to_utf8(row.status);
}

// Collects what the poller hands over, for the test's thread to wait on.
struct handed_over {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    // Notifies after the lock is released, so a woken waiter can take the lock at once.
    void add(std::string e) {
        {
            std::lock_guard lock(mutex);
            events.push_back(std::move(e));
        }
        changed.notify_all();
    }
    // Returns a copy of all events once at least count of them have arrived.
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return events.size() >= count; });
        return events;
    }
};

TEST(EnginePoller, ACommandRunsAtOnceAndIsFollowedByAReading) {
    handed_over seen;
    int readings = 0;  // the poller's thread only
    {
        // An interval far longer than the test: every reading after the first is one
        // that a command asked for.
        engine_poller poller(
            std::chrono::hours(1),
            [&] {
                engine_reading r;
                // Each reading carries its number in failure, so the order shows in the events.
                r.failure = "reading " + std::to_string(++readings);
                return r;
            },
            [&](engine_reading r) { seen.add(r.failure); },
            [&](std::string failure) { seen.add("failed: " + failure); });
        // Waits for the first reading before queuing. The loop runs a queued command before it
        // reads, so queuing earlier would put "pause" ahead of "reading 1".
        seen.wait_for(1);
        poller.run([&] {
            seen.add("pause");
            return std::string();
        });
        // Waits for "pause" and "reading 2" first; a second run before the first command ran would
        // replace it.
        seen.wait_for(3);
        poller.run([] { return std::string("the engine said no"); });
        // The command's failure goes to the failure sink before the reading that follows it.
        EXPECT_EQ(seen.wait_for(5),
                  (std::vector<std::string>{"reading 1", "pause", "reading 2",
                                            "failed: the engine said no", "reading 3"}));
    }  // and it stops without waiting for the interval
}

}  // namespace
}  // namespace notifier
