/*
 * Tests the hand-over helpers across real processes in the fixture's private folder: restart
 * lines, whole-line appends to update.cmd from forked writers, discounting of dead hosts in the
 * shared table, and resetting a stop request whose updater was killed. Forked children leave with
 * _exit, so they run none of the parent's exit handlers or destructors.
 */
#include "host/handover.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "platform/ipc/testing/private_folder_test.h"

namespace host {
namespace {

using HandOverTest = platform::ipc::testing::PrivateFolderTest;

TEST(RestartLine, LineBreaksInThePathGiveNoLine) {
    EXPECT_EQ(restart_line("/opt/q/product"), "start /opt/q/product\r\n");
    EXPECT_EQ(restart_line("/opt/a b/product"), "start /opt/a b/product\r\n");
    EXPECT_EQ(restart_line("/opt/q\n/product"), "");
    EXPECT_EQ(restart_line("/opt/q\r/product"), "");
}

TEST_F(HandOverTest, AppendsOfManyProcessesNeverInterleave) {
    constexpr int writers = 8, lines_each = 200;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        // Each child opens its own objects, so the writers share the mutex only through the named
        // object in the folder.
        const pid_t pid = ::fork();
        if (pid == 0) {
            HandOverObjects objects(folder_);
            // Long lines: a torn write would show.
            const std::string path = "/opt/" + std::string(3000, static_cast<char>('a' + w)) + "/product";
            for (int n = 0; n < lines_each; ++n) {
                // The command-file mutex held around each append is what keeps the lines whole.
                platform::ipc::RobustLock lock(objects.cmd_file);
                // A failed append ends the child with status 1, which the parent's WEXITSTATUS
                // check reports.
                if (!append_line(root_, restart_line(path))) ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::ifstream in(root_ / kUpdateFile, std::ios::binary);
    std::map<char, int> per_writer;
    std::string line;
    int total = 0;
    while (std::getline(in, line)) {
        ++total;
        // The expected length is 6 for "start ", 5 for "/opt/", 3000 letters, 8 for "/product" and
        // 1 for the CR that getline keeps because it strips only the LF, which gives 3020.
        ASSERT_EQ(line.size(), 6 + 5 + 3000 + 8 + 1) << "line " << total;
        ASSERT_TRUE(line.starts_with("start /opt/"));
        ASSERT_TRUE(line.ends_with("/product\r"));
        const char c = line[11];
        // The first byte that differs from the writer's letter must sit at offset 3011, the '/'
        // after the run, so no other writer's bytes lie inside it.
        ASSERT_EQ(line.find_first_not_of(c, 11), 11u + 3000u);
        ++per_writer[c];
    }
    EXPECT_EQ(total, writers * lines_each);
    // Each of the eight letters 'a' to 'h' must appear on exactly 200 lines.
    for (const auto& [writer, count] : per_writer) EXPECT_EQ(count, lines_each) << writer;
}

TEST_F(HandOverTest, DeadHostsAreDiscountedAndStaleStateReset) {
    HandOverObjects objects(folder_);
    // This test process is a counted host that stays alive for the whole test.
    objects.add_host(::getpid());
    const pid_t other = ::fork();
    if (other == 0) {
        ::pause();
        ::_exit(0);
    }
    objects.add_host(other);
    // add_host() leaves the count alone, so the test sets it to match the table.
    platform::ipc::interlocked_write(&objects.running()->count, 2);
    EXPECT_EQ(objects.live_hosts(), 2);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    // Once killed and reaped, the child's slot no longer passes the start-time check, so only this
    // process counts.
    EXPECT_EQ(objects.live_hosts(), 1);

    // A live host keeps everything as it is.
    objects.stop_client.set();
    objects.reinitialise_if_none_alive();
    EXPECT_TRUE(objects.stop_client.is_set());
    // The count still reads 2 though one host is dead, because reinitialising happens only when no
    // host is alive.
    EXPECT_EQ(platform::ipc::interlocked_read(&objects.running()->count), 2);

    // With none alive, a starting host finds a clean state.
    objects.remove_host(::getpid());
    objects.stop_server.set();
    objects.reinitialise_if_none_alive();
    EXPECT_FALSE(objects.stop_client.is_set());
    EXPECT_FALSE(objects.stop_server.is_set());
    EXPECT_EQ(platform::ipc::interlocked_read(&objects.running()->count), 0);
    EXPECT_EQ(objects.live_hosts(), 0);
}

// The updater was killed while a host that could not write update.cmd kept running: its
// stop request stays set and would end every host that starts from then on.
TEST_F(HandOverTest, AStopRequestOutlivingItsUpdaterIsReset) {
    HandOverObjects objects(folder_);
    objects.add_host(::getpid());  // the host that could not hand over, still running
    // This is the state a stuck hand-over leaves behind: one live counted host and stop_client
    // set.
    platform::ipc::interlocked_write(&objects.running()->count, 1);
    objects.stop_client.set();

    // The pipe lets the parent wait until the child holds the updater lock before it probes.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t updater = ::fork();
    if (updater == 0) {
        HandOverObjects own(folder_);
        // claim_updater() takes the exclusive flock, so the parent's non-blocking shared probe
        // fails while this child lives.
        if (!own.claim_updater()) ::_exit(1);
        const char yes = 1;
        if (::write(ready[1], &yes, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    // While the updater runs, its request stands.
    objects.reset_stale_stop_request();
    // The parent's shared probe failed, so the set event survives.
    EXPECT_TRUE(objects.stop_client.is_set());

    ::kill(updater, SIGKILL);
    ::waitpid(updater, nullptr, 0);
    // SIGKILL gives the child no chance to clean up, yet the system dropped its flock. stop_server
    // is also set so that both events can be seen to be reset.
    objects.stop_server.set();
    objects.reset_stale_stop_request();
    EXPECT_FALSE(objects.stop_client.is_set());
    EXPECT_FALSE(objects.stop_server.is_set());
    // Nothing else changes: the live host stays counted.
    EXPECT_EQ(platform::ipc::interlocked_read(&objects.running()->count), 1);
    // This process's entry still passes the live check, so resetting the events left the table
    // untouched.
    EXPECT_EQ(objects.live_hosts(), 1);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace host
