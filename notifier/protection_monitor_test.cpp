/*
 * Drives protection_monitor with hand-built readings at chosen offsets from a fixed start time.
 * The tests check the returned notifications and the resulting state and summary. Small helpers
 * build an idle reading and variants with failures, restores or no engine. The table tests start a
 * fresh monitor per row, and the sequence tests feed one monitor in time order.
 */
#include "notifier/protection_monitor.h"

#include <gtest/gtest.h>

namespace notifier {
namespace {

using namespace std::chrono_literals;
using clock_type = protection_monitor::clock;

// Only differences from this point matter, since the monitor compares time points only with each
// other and with the grace.
const clock_type::time_point start{};

// Reachable, ready pool, nothing pending or failed: a reading that maps to protected.
engine_reading idle() {
    engine_reading r;
    r.reachable = true;
    r.local_status = "Idle";
    r.remote_status = "Idle";
    r.local_pool_state = "ready";
    return r;
}

engine_reading with_failed(std::vector<failed_item> items) {
    engine_reading r = idle();
    r.failed = std::move(items);
    return r;
}

// reachable stays at its default false, so only the failure text is set.
engine_reading unreachable(std::string why = "the backup engine is not running") {
    engine_reading r;
    r.failure = std::move(why);
    return r;
}

const failed_item unreadable{"Local", "permission denied: cannot read the file", "/home/u/a.doc"};
const failed_item link{"Scanner", "a protected folder is a symbolic link", "/home/u/link"};

// Each row gets one reading on a new monitor at start, so no outage timer can have passed its
// grace. That is why "Unreachable" here gives pending, not failing.
TEST(ProtectionMonitor, StateAndSummaryOfEachReading) {
    struct row {
        const char* name;
        engine_reading reading;
        protection_state state;
        std::string summary;
    };
    engine_reading pending = idle();
    pending.local_pending = 3;
    engine_reading remote_pending = idle();
    remote_pending.remote_pending = 1;
    engine_reading paused = idle();
    paused.local_status = "Paused";
    paused.local_pending = 2;
    engine_reading remote_paused = idle();
    remote_paused.remote_status = "Paused";
    engine_reading pool_missing = idle();
    pool_missing.local_pool_state = "missing";
    engine_reading failed_and_paused = with_failed({unreadable, link});
    failed_and_paused.local_status = "Paused";
    engine_reading remote_short_outage = idle();
    remote_short_outage.remote_status = "Unreachable";
    const row rows[] = {
        {"idle", idle(), protection_state::protected_files, "All your files are protected"},
        {"local pending", pending, protection_state::pending, "Protecting 3 changes"},
        {"remote pending", remote_pending, protection_state::pending, "Protecting 1 change"},
        {"paused", paused, protection_state::paused, "Protection is paused"},
        {"remote paused", remote_paused, protection_state::paused,
         "Copying to the backup server is paused"},
        {"pool missing", pool_missing, protection_state::failing,
         "The local backup pool cannot be used: missing"},
        {"failures win over a pause", failed_and_paused, protection_state::failing,
         "2 items could not be protected"},
        {"a server out of reach for a moment", remote_short_outage, protection_state::pending,
         "Waiting for the backup server"},
        {"no engine", unreachable("The backup engine is not running"), protection_state::failing,
         "The backup engine is not running"},
        {"no engine, no word why", unreachable(""), protection_state::failing,
         "The backup engine does not answer"},
    };
    for (const row& r : rows) {
        // A new monitor per row keeps the told sets and timers of one row from reaching the next.
        protection_monitor monitor;
        monitor.update(r.reading, start);
        EXPECT_EQ(monitor.state(), r.state) << r.name;
        EXPECT_EQ(monitor.summary(), r.summary) << r.name;
    }
}

TEST(ProtectionMonitor, EachFailureIsToldOnceWhileItLasts) {
    protection_monitor monitor;
    // The first idle reading says nothing and sets the restore baseline to 0.
    EXPECT_TRUE(monitor.update(idle(), start).empty());
    auto told = monitor.update(with_failed({unreadable}), start + 10s);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0],
              (notification{"A file could not be protected",
                            "/home/u/a.doc: permission denied: cannot read the file", true}));
    // Still failing, also while the engine restarts: nothing new.
    EXPECT_TRUE(monitor.update(with_failed({unreadable}), start + 20s).empty());
    // An unreachable reading skips failure bookkeeping, so the told set survives the restart. At
    // 30s the default five-minute grace has not passed, so no outage notice comes either.
    EXPECT_TRUE(monitor.update(unreachable(), start + 30s).empty());
    EXPECT_TRUE(monitor.update(with_failed({unreadable}), start + 40s).empty());
    // A second item is news, the first is not.
    told = monitor.update(with_failed({unreadable, link}), start + 50s);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].body, "/home/u/link: a protected folder is a symbolic link");
    // Protected, then failing again: told again.
    EXPECT_TRUE(monitor.update(with_failed({link}), start + 60s).empty());
    EXPECT_EQ(monitor.update(with_failed({unreadable, link}), start + 70s).size(), 1u);
    // Another reason for the same file is news too.
    failed_item full = unreadable;
    full.reason = "the disk is full";
    // The reason is part of the key, so the same path with a new reason counts as a new failure.
    EXPECT_EQ(monitor.update(with_failed({full, link}), start + 80s).size(), 1u);
}

TEST(ProtectionMonitor, ManyNewFailuresMakeOneNotificationNamingTheFirst) {
    std::vector<failed_item> items;
    for (int i = 1; i <= 5; ++i)
        items.push_back({"Local", "cannot read", "/d/f" + std::to_string(i)});
    protection_monitor monitor;
    // All five are fresh on the first reading, so they form one notification and the first three
    // in order are named.
    const auto told = monitor.update(with_failed(items), start);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].summary, "5 items could not be protected");
    EXPECT_EQ(told[0].body,
              "/d/f1: cannot read\n/d/f2: cannot read\n/d/f3: cannot read\nand 2 more");
}

TEST(ProtectionMonitor, OutagesAreToldOnceAfterTheGraceAndTheirEndOnce) {
    struct row {
        const char* name;
        engine_reading down;
        std::string told;
        std::string back;
    };
    engine_reading server_down = idle();
    server_down.remote_status = "Unreachable";
    const row rows[] = {
        {"engine", unreachable(), "Your files are not being protected",
         "Your files are protected again"},
        {"server", server_down, "The backup server cannot be reached",
         "The backup server can be reached again"},
    };
    for (const row& r : rows) {
        // The grace is set explicitly here so the offsets below sit on either side of it.
        protection_monitor monitor(300s);
        monitor.update(idle(), start);
        EXPECT_TRUE(monitor.update(r.down, start + 10s).empty()) << r.name;
        // This reading is 299s after the first one at 10s, one short of the grace.
        EXPECT_TRUE(monitor.update(r.down, start + 309s).empty()) << r.name;
        // Exactly 300s after the outage began; the check is at-or-past, so the notice comes now.
        auto told = monitor.update(r.down, start + 310s);
        ASSERT_EQ(told.size(), 1u) << r.name;
        EXPECT_EQ(told[0].summary, r.told);
        EXPECT_EQ(monitor.state(), protection_state::failing) << r.name;
        // The same outage is not told twice.
        EXPECT_TRUE(monitor.update(r.down, start + 900s).empty()) << r.name;
        told = monitor.update(idle(), start + 910s);
        ASSERT_EQ(told.size(), 1u) << r.name;
        EXPECT_EQ(told[0].summary, r.back);
        EXPECT_EQ(monitor.state(), protection_state::protected_files) << r.name;
        // A short outage after that is not told; the clock starts afresh.
        EXPECT_TRUE(monitor.update(r.down, start + 920s).empty()) << r.name;
        // The outage was not told, so its end is not told either.
        EXPECT_TRUE(monitor.update(idle(), start + 930s).empty()) << r.name;
    }
}

engine_reading with_restores(std::vector<restore_entry> entries, bool running) {
    engine_reading r = idle();
    r.restores = std::move(entries);
    r.restore_running = running;
    return r;
}

TEST(ProtectionMonitor, ARestoreIsToldOnceWhenItHasEnded) {
    protection_monitor monitor;
    // What the log held at the start is old news.
    EXPECT_TRUE(monitor.update(with_restores({{4, true, "/old/x"}}, false), start).empty());
    // Running: its first files are held back.
    EXPECT_TRUE(
        monitor.update(with_restores({{4, true, "/old/x"}, {7, true, "/r/a"}}, true), start + 1s)
            .empty());
    auto told = monitor.update(
        with_restores({{4, true, "/old/x"}, {7, true, "/r/a"}, {9, true, "/r/b"}}, false),
        start + 2s);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], (notification{"Restore finished", "2 files restored to /r", false}));
    // Entry 4 leaving the log does not lower the maximum id of 9, so the baseline stays and
    // nothing is new.
    EXPECT_TRUE(
        monitor.update(with_restores({{7, true, "/r/a"}, {9, true, "/r/b"}}, false), start + 3s)
            .empty());
    // A restore with a file that failed says so.
    told = monitor.update(
        with_restores({{9, true, "/r/b"}, {10, false, "/s/c"}, {11, true, "/s/d"}}, false),
        start + 4s);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], (notification{"Restore finished with errors",
                                     "1 file could not be restored; 1 file restored to /s", true}));
}

}  // namespace
}  // namespace notifier
