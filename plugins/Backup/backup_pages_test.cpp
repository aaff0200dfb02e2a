/*
 * Drives BackupPages through a RecordingAgent and a FakeExtras, with an Environment whose engine
 * state, start result and clock come from fixture fields. Each test clicks links, ticks checkboxes
 * or refreshes pages, then compares the agent's recorded calls, the action notice ids and pieces
 * of the JSON page data. A per-process temp directory holding docs/a.txt and an empty "to" folder
 * supplies paths that exist on disk, since adds and restores are checked against the file system.
 * The AgentWorker test instead runs BackupPages on the worker's own thread and checks how queued
 * refreshes merge.
 */
#include "plugins/Backup/backup_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

#include "plugins/Backup/agent_worker.h"
#include "plugins/Backup/testing/fake_extras.h"
#include "plugins/Backup/testing/recording_agent.h"

namespace backup {
namespace {

namespace fs = std::filesystem;
using testing::RecordingAgent;

class BackupPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps concurrently running test processes from sharing or
        // deleting each other's directory.
        dir_ = fs::temp_directory_path() / ("backup_pages_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "docs");
        fs::create_directories(dir_ / "to");
        // A real file is needed because adding or restoring a path that is not on disk is refused
        // (see ItemMissing).
        std::ofstream(dir_ / "docs" / "a.txt") << "a";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The lambdas capture this, so a test may change engine_running_, start_error_ or now_ after
    // the pages are built and the pages see it; the fixture must outlive them. send_now stays
    // empty, so every update comes back with the action's result.
    Environment env() {
        Environment e;
        e.extras = extras_;
        e.engine_running = [this] { return engine_running_; };
        // Counts every start; an empty start_error_ means success and marks the engine running, so
        // a later "startengine" finds it already running, otherwise the error text is returned.
        e.start_engine = [this]() -> std::optional<std::string> {
            ++starts_;
            if (start_error_.empty()) {
                engine_running_ = true;
                return std::nullopt;
            }
            return start_error_;
        };
        e.now = [this] { return now_; };
        // The dashboard test expects last_events to receive exactly this path.
        e.event_log_path = "/log/replication.log";
        return e;
    }

    // Collects only action notices, not live ones, in update order, so the tests can check that
    // exactly one notice came back.
    static std::vector<std::string> ids(const std::vector<PageUpdate>& updates) {
        std::vector<std::string> out;
        for (const PageUpdate& u : updates)
            for (const Notice& n : u.notices) out.push_back(n.id);
        return out;
    }

    std::string d(const std::string& rel) const { return (dir_ / rel).string(); }

    fs::path dir_;
    RecordingAgent agent_;
    std::shared_ptr<testing::FakeExtras> extras_ = std::make_shared<testing::FakeExtras>();
    bool engine_running_ = true;
    int starts_ = 0;
    std::string start_error_;
    // Also the time stamp of the first space chart point.
    std::int64_t now_ = 1000;
};

// Each case is the text after "click:", the changing agent calls it must produce and its one
// notice. The cases also pin the parsing: bare "abort" gives queue 5, a trailing slash is dropped,
// %2F and %26 are decoded, a restore without "to" writes over the file itself with version
// "newest", a "to" folder receives to/a.txt, and an empty "to" restores deleted files into their
// own folder.
TEST_F(BackupPagesTest, PageActionsBecomeAgentCalls) {
    BackupPages pages(agent_, env());
    const std::string docs = d("docs"), file = d("docs/a.txt"), to = d("to");
    const struct {
        std::string link;
        std::vector<std::string> calls;
        std::string notice;
    } cases[] = {
        {"initial", {"initial_backup()"}, "InitialStarted"},
        {"pause", {"pause_backup()"}, "BackupPaused"},
        {"pauseremote", {"pause_remote()"}, "RemotePaused"},
        {"resumeremote", {"resume_remote()"}, "RemoteResumed"},
        {"abort", {"abort_queue(5)"}, "QueueAborted"},
        {"abort?queue=3", {"abort_queue(3)"}, "QueueAborted"},
        {"add?list=backup&path=" + docs + "/", {"add(backup," + docs + ")"}, "ItemAdded"},
        {"add?list=exclusion&path=" + docs + "/*.tmp",
         {"add(exclusion," + docs + "/*.tmp)"},
         "ExclusionAdded"},
        {"add?list=scheduled&path=" + docs, {"add(scheduled," + docs + ")"}, "ScheduledAdded"},
        {"remove?list=backup&path=%2Fgone", {"remove(backup,/gone)"}, "ItemRemoved"},
        {"remove?list=scheduled&path=%2Fgone", {"remove(scheduled,/gone)"}, "ScheduledRemoved"},
        {"remove?list=exclusion&path=%2Fgone", {"remove(exclusion,/gone)"}, "ExclusionRemoved"},
        {"restore?pool=local&overwrite=1&file=" + file,
         {"restore(local," + file + "," + file + ",newest)"},
         "Restored"},
        {"restore?pool=remote&file=" + file + "&version=-2&to=" + to,
         {"restore(remote," + file + "," + to + "/a.txt,-2)"},
         "Restored"},
        {"restore?pool=remote&overwrite=1&file=" + file + "&version=1",
         {"restore(remote," + file + "," + file + ",1)"},
         "Restored"},
        {"restoredeleted?confirmed=1&dir=" + docs + "&to=",
         {"restore_deleted(" + docs + "," + docs + ")"},
         "DeletedRestored"},
        {"restoredeleted?confirmed=1&dir=" + docs + "&to=" + to,
         {"restore_deleted(" + docs + "," + to + ")"},
         "DeletedRestored"},
        {"purge?file=" + file + "&version=-1", {"purge_version(" + file + ",-1)"}, "Purged"},
        {"purgefile?file=" + file, {"purge_file(" + file + ",file)"}, "Purged"},
        {"purgefile?file=" + docs + "&folder=1", {"purge_file(" + docs + ",folder)"}, "Purged"},
        {"remotelocation?server=%2Fsrv%2Fpool&name=laptop", {"set_remote_location(/srv/pool,laptop)"},
         "RemoteLocationSaved"},
        {"credentials?user=me&password=p%26w", {"set_credentials(me,p&w)"}, "SettingsSaved"},
        {"passphrase?value=secret&confirm=secret", {"set_pass_phrase(secret)"}, "PassPhraseSet"},
        {"testserver", {"test_server()"}, "ServerAnswered"},
        {"resumelocal", {}, "BackupResumed"},
    };
    // Calls are cleared per case so each comparison sees only that click's calls.
    for (const auto& c : cases) {
        agent_.calls.clear();
        const auto updates = pages.click(c.link);
        EXPECT_EQ(agent_.changes(), c.calls) << c.link;
        EXPECT_EQ(ids(updates), std::vector<std::string>{c.notice}) << c.link;
        ASSERT_GE(updates.size(), 2u) << c.link;  // notices, then the changed page's data
        EXPECT_TRUE(updates[0].done) << c.link;   // the page's button is free again
        EXPECT_FALSE(updates[1].data.empty()) << c.link;
        EXPECT_EQ(updates[1].engine, EngineState::answering) << c.link;
    }
    // "resumelocal" goes through the extras rather than the agent, which is why its call list
    // above is empty.
    EXPECT_EQ(extras_->calls, std::vector<std::string>{"resume_local"});
}

// Every case must be rejected before any changing agent call, with one error notice. Note that
// version=1 is refused for the local pool though the remote pool accepted it above, %0A is a
// control character, %zz is a malformed escape and "5;rm" is not a number.
TEST_F(BackupPagesTest, BadInputGivesAReasonAndSendsNothing) {
    BackupPages pages(agent_, env());
    const struct {
        std::string link, notice;
    } cases[] = {
        {"add?list=backup&path=" + d("missing"), "ItemMissing"},
        {"add?list=backup&path=relative/path", "PathNotAbsolute"},
        {"add?list=backup&path=", "PathEmpty"},
        {"add?list=backup&path=%2Fa%0Ab", "PathHasControl"},
        {"add?list=other&path=/tmp", "ListUnknown"},
        {"restore?pool=local&file=" + d("docs/a.txt") + "&to=" + d("nowhere"), "FolderMissing"},
        {"restore?pool=local&file=" + d("docs/a.txt") + "&version=1", "VersionInvalid"},
        {"restore?pool=local&file=" + d("docs/a.txt") + "&version=x", "VersionInvalid"},
        {"restore?pool=cloud&file=/a", "PoolUnknown"},
        {"purge?file=/a&version=", "VersionInvalid"},
        {"remotelocation?server=&name=x", "ServerEmpty"},
        {"remotelocation?server=s&name=", "BackupNameEmpty"},
        {"credentials?user=&password=x", "UserEmpty"},
        {"passphrase?value=", "PassPhraseEmpty"},
        {"abort?queue=5;rm", "QueueInvalid"},
        {"nonsense", "ActionUnknown"},
        {"add?path=%zz", "LinkMalformed"},
    };
    for (const auto& c : cases) {
        agent_.calls.clear();
        const auto updates = pages.click(c.link);
        EXPECT_TRUE(agent_.changes().empty()) << c.link;
        EXPECT_EQ(ids(updates), std::vector<std::string>{c.notice}) << c.link;
        ASSERT_FALSE(updates.empty());
        EXPECT_EQ(updates[0].notices[0].kind, Notice::Kind::error) << c.link;
    }
}

// Checks how agent failures become notices: the detail is "operation: agent message" with no args,
// and a page read treats failures differently from an action.
TEST_F(BackupPagesTest, AgentFailuresCarryTheirDescription) {
    BackupPages pages(agent_, env());
    agent_.outcomes["add"] = Outcome::failure("5101: engine busy");
    auto updates = pages.click("add?list=backup&path=" + d("docs"));
    ASSERT_EQ(ids(updates), std::vector<std::string>{"FailedAddToList"});
    EXPECT_TRUE(updates[0].notices[0].args.empty());
    EXPECT_EQ(updates[0].notices[0].detail, "AddToList: 5101: engine busy");
    // After a refusal the page shows what the engine holds: the list is read again.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[1].page, "folders");
    // Searching from the add call onward proves the list was read again after the refusal, not
    // before it.
    const auto add_at =
        std::find(agent_.calls.begin(), agent_.calls.end(), "add(backup," + d("docs") + ")");
    EXPECT_NE(std::find(add_at, agent_.calls.end(), "list(backup)"), agent_.calls.end());

    // An outcome marked not_available yields a NotAvailable notice when a click needs it, while a
    // page read with it just shows less.
    Outcome missing;
    missing.ok = false;
    missing.not_available = true;
    agent_.outcomes["pause_backup"] = missing;
    EXPECT_EQ(ids(pages.click("pause")), std::vector<std::string>{"NotAvailable"});

    // A failing read shows in the page's live banner, the rest of the page still comes.
    agent_.outcomes["threads"] = Outcome::failure("could not find status for this thread");
    updates = pages.refresh("dashboard");
    ASSERT_EQ(updates.size(), 1u);
    ASSERT_EQ(updates[0].live.size(), 1u);
    EXPECT_EQ(updates[0].live[0].id, "FailedGetAllThreadInformation");
    EXPECT_EQ(updates[0].live[0].detail,
              "GetAllThreadInformation: could not find status for this thread");
    EXPECT_NE(updates[0].data.find("\"status\":"), std::string::npos);
    EXPECT_EQ(updates[0].data.find("\"threads\":"), std::string::npos);

    // Nothing replicated yet is the normal state of a new installation, not an error.
    agent_.outcomes.erase("threads");
    // This exact message counts as "nothing replicated yet": no live notice and no "last" key,
    // whereas any other failure text still produces one live notice.
    agent_.outcomes["last_replication"] = Outcome::failure("No replication entry found");
    updates = pages.refresh("dashboard");
    EXPECT_TRUE(updates[0].live.empty());
    EXPECT_EQ(updates[0].data.find("\"last\":"), std::string::npos);
    agent_.outcomes["last_replication"] = Outcome::failure("5101: engine busy");
    EXPECT_EQ(pages.refresh("dashboard")[0].live.size(), 1u);
}

// With the engine stopped, every page refresh returns one update with empty data and state
// stopped, and the agent is never called.
TEST_F(BackupPagesTest, EngineNotRunningShowsAndStartsOnRequest) {
    engine_running_ = false;
    BackupPages pages(agent_, env());
    // Every page: nothing read, the page told the engine is stopped.
    for (const char* page : {"dashboard", "folders", "restore", "settings"}) {
        auto updates = pages.refresh(page);
        ASSERT_EQ(updates.size(), 1u) << page;
        EXPECT_EQ(updates[0].page, page);
        EXPECT_EQ(updates[0].data, "") << page;
        EXPECT_EQ(updates[0].engine, EngineState::stopped) << page;
    }
    EXPECT_TRUE(agent_.calls.empty());  // the agent would answer "success" for nothing

    EXPECT_EQ(ids(pages.click("initial")), std::vector<std::string>{"EngineNotRunning"});
    EXPECT_TRUE(agent_.changes().empty());

    // Three clicks: the start fails, then succeeds, then finds the engine running without starting
    // it, so starts_ ends at 2.
    start_error_ = "no such file";
    EXPECT_EQ(ids(pages.click("startengine")), std::vector<std::string>{"EngineStartFailed"});
    start_error_.clear();
    EXPECT_EQ(ids(pages.click("startengine")), std::vector<std::string>{"EngineStarted"});
    EXPECT_EQ(ids(pages.click("startengine")), std::vector<std::string>{"EngineAlreadyRunning"});
    EXPECT_EQ(starts_, 2);
}

TEST_F(BackupPagesTest, DashboardCarriesStatusThreadsSpaceAndEvents) {
    agent_.status_value.local_status = "Running";
    agent_.status_value.local_protected = 12;
    agent_.status_value.local_pending = 3;
    agent_.threads_value.push_back({"Local", "Copying", "/home/a <b>.txt", "10", "Copy", 5, 4, 1, 40});
    agent_.space_value = {100, 1000, 50, 2000};
    // One event record: the "Copy" kind is shown as "Backed up" and the name "a" is taken from the
    // path "/a".
    agent_.events_value = "\"Copy\",\"5\",\"/a\",\"2026-12-12 10:00:00\";";
    BackupPages pages(agent_, env());
    std::string data = pages.refresh("dashboard")[0].data;
    for (const char* part :
         {R"("engine":true)", R"("localStatus":"Running")", R"("localProtected":12)",
          R"("localPending":3)", R"("source":"/home/a \u003cb\u003e.txt")", R"("percent":40)",
          R"("localUsed":100)", R"("remoteAllocated":2000)", R"("chart":[[1000,100,50]])",
          R"("events":[{"what":"Backed up","name":"a","path":"/a")"})
        EXPECT_NE(data.find(part), std::string::npos) << part << "\n" << data;
    EXPECT_EQ(agent_.calls.back(), "last_events(/log/replication.log)");

    // A second reading one second later appends a chart point [1001,150,50] while keeping the
    // first, so the SpaceHistory accumulates across refreshes.
    now_ = 1001;
    agent_.space_value.local_used = 150;
    data = pages.refresh("dashboard")[0].data;
    EXPECT_NE(data.find(R"("chart":[[1000,100,50],[1001,150,50]])"), std::string::npos) << data;
}

// The "*" entry adds a second version (-1) to a.txt instead of a new file, so the listing holds
// a.txt, gone.txt and the 5000 generated files: 5002 rows in total.
TEST_F(BackupPagesTest, RestoreListingComesInGrowingPiecesWithFileStates) {
    std::string text = "\"a.txt\",L1,L0,L1,L4102444800:\"*\",L1,L-1,L1,L100:\"gone.txt\",L1,L0,L1,L100:";
    for (int i = 0; i < 5000; ++i) text += "\"f" + std::to_string(i) + "\",L1,L0,L1,L100:";
    agent_.listings["local:" + d("docs")] = text;
    BackupPages pages(agent_, env());
    const auto updates = pages.click("browse?pool=local&dir=" + d("docs") + "/");
    // The browse result is one notice update followed by four data pieces; each but the last sets
    // more, and the last starts at offset 4200.
    ASSERT_EQ(updates.size(), 1u + 4u);  // notices, then 200 + 2000 + 2000 + 803 rows
    EXPECT_TRUE(updates[1].more);
    EXPECT_FALSE(updates.back().more);
    EXPECT_NE(updates[1].data.find(R"("offset":0,"total":5002)"), std::string::npos);
    // a.txt is on disk and its newest copy is newer: protected; gone.txt is not on disk.
    EXPECT_NE(
        updates[1].data.find(R"(["a.txt",false,"protected",[[0,1,4102444800,0],[-1,1,100,0]]])"),
        std::string::npos)
        << updates[1].data.substr(0, 300);
    EXPECT_NE(updates[1].data.find(R"(["gone.txt",false,"deleted")"), std::string::npos);
    EXPECT_NE(updates.back().data.find(R"("offset":4200)"), std::string::npos);
    // Each listing has its own sequence number, so the page can drop stale pieces.
    const auto again = pages.refresh("restore");
    EXPECT_NE(again[0].data.find(R"("seq":2)"), std::string::npos);
}

// In the window the first rows go out at once; a reading whose rows all went that way
// still tells the page that the engine answers.
TEST_F(BackupPagesTest, ARestoreListingHandedOnPieceByPieceStillCarriesTheEngineState) {
    // A single row, so every row of the listing may go out through send_now before refresh
    // returns.
    agent_.listings["local:" + d("docs")] = "\"a.txt\",L1,L0,L1,L100:";
    std::vector<PageUpdate> sent;
    Environment e = env();
    e.send_now = [&](std::vector<PageUpdate> u) { sent.insert(sent.end(), u.begin(), u.end()); };
    BackupPages pages(agent_, e);
    pages.click("browse?pool=local&dir=" + d("docs"));
    // Clears the rows the browse click sent, so only the refresh's own rows are counted below.
    sent.clear();
    const auto updates = pages.refresh("restore");
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.front().engine, EngineState::answering);
    std::size_t rows = 0;
    // The row must appear exactly once across what was handed on at once and what refresh
    // returned: neither lost nor sent twice.
    for (const PageUpdate& u : sent) rows += u.data.find("a.txt") != std::string::npos;
    for (const PageUpdate& u : updates) rows += u.data.find("a.txt") != std::string::npos;
    EXPECT_EQ(rows, 1u);
}

// Each checkbox id maps to one agent call and notice; an empty id is an unknown action with no
// call.
TEST_F(BackupPagesTest, CheckboxesSwitchScheduledAndRemoteBackup) {
    BackupPages pages(agent_, env());
    const struct {
        std::string id;
        bool on;
        std::vector<std::string> calls;
        std::string notice;
    } cases[] = {
        {"scheduled", true, {"set_scheduled_backup(on)"}, "ScheduledOn"},
        {"scheduled", false, {"set_scheduled_backup(off)"}, "ScheduledOff"},
        {"remote", true, {"set_remote_backup(on)"}, "RemoteOn"},
        {"", true, {}, "ActionUnknown"},
    };
    for (const auto& c : cases) {
        agent_.calls.clear();
        EXPECT_EQ(ids(pages.checkbox(c.id, c.on)), std::vector<std::string>{c.notice}) << c.id;
        EXPECT_EQ(agent_.changes(), c.calls) << c.id;
    }

    // The boxes show the engine's state when the page is read again.
    const struct {
        // Only "Disabled" turns remoteOn off, and only "enabled" turns scheduledOn on; an empty
        // schedule reads as off.
        std::string remote_status, schedule, expected;
    } states[] = {
        {"Disabled", "disabled", R"("remoteOn":false,"scheduledOn":false)"},
        {"Idle", "enabled", R"("remoteOn":true,"scheduledOn":true)"},
        {"Paused", "", R"("remoteOn":true,"scheduledOn":false)"},
    };
    for (const auto& st : states) {
        agent_.status_value.remote_status = st.remote_status;
        agent_.status_value.backup_schedule = st.schedule;
        const std::string data = pages.refresh("settings")[0].data;
        EXPECT_NE(data.find(st.expected), std::string::npos) << data;
    }
}

// The first job blocks on a gate, so the three jobs posted with the "refresh" key queue behind it;
// only the last of them, refresh2, must be delivered, followed by the settings refresh.
TEST(AgentWorker, RunsJobsOnItsOwnThreadAndMergesRepeatedRefreshes) {
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::mutex m;
    std::vector<std::string> delivered;
    std::atomic<int> pulses{0};
    RecordingAgent* made = nullptr;
    std::thread::id worker_thread;
    // The agent factory runs inside the worker; made being non-null afterwards shows it was
    // called.
    AgentWorker worker(
        [&] {
            auto a = std::make_unique<RecordingAgent>();
            made = a.get();
            return a;
        },
        Environment{},
        [&](std::vector<PageUpdate> updates) {
            std::lock_guard lock(m);
            for (auto& u : updates) delivered.push_back(u.page);
        },
        [&] { ++pulses; });
    worker.start();
    worker.post([&](BackupPages&) {
        worker_thread = std::this_thread::get_id();
        open.wait();
        // Brace order follows PageUpdate's fields: page, data, notices, live, more.
        return std::vector<PageUpdate>{{"first", "", {}, {}, false}};
    });
    for (int i = 0; i < 3; ++i)
        worker.post([&, i](BackupPages&) { return std::vector<PageUpdate>{{"refresh" + std::to_string(i), "", {}, {}, false}}; },
                    "refresh");
    worker.post([](BackupPages& p) { return p.refresh("settings"); });
    // The gate opens only after all jobs are posted, so the merging of the queued refreshes is
    // certain rather than timing dependent.
    gate.set_value();
    worker.set_pulse(true);
    // Waits up to about three seconds for at least one pulse callback after set_pulse(true).
    for (int i = 0; i < 300 && pulses < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    worker.stop();
    EXPECT_GE(pulses.load(), 1);
    // The first job recorded its thread id, which must differ from the test's own thread.
    EXPECT_NE(worker_thread, std::this_thread::get_id());
    EXPECT_EQ(delivered, (std::vector<std::string>{"first", "refresh2", "settings"}));
    EXPECT_NE(made, nullptr);
}

}  // namespace
}  // namespace backup

namespace backup {
namespace {

// With neither status nor threads available, the dashboard counts the local pool's listings of the
// protected folders itself.
TEST_F(BackupPagesTest, WithoutAStatusRecordTheDashboardCountsThePools) {
    Outcome missing;
    missing.ok = false;
    missing.not_available = true;
    agent_.outcomes["status"] = missing;
    agent_.outcomes["threads"] = missing;
    std::ofstream(dir_ / "docs" / "new.txt") << "n";
    fs::create_directories(dir_ / "docs" / "sub");
    std::ofstream(dir_ / "docs" / "sub" / "c.txt") << "c";
    // The backup list, that is the protected folders, holds only docs; sub is reached by
    // descending into the listing's folder entry.
    agent_.lists[ProtectionList::backup] = d("docs");
    // a.txt stored after its last change, old.txt changed since, new.txt never stored;
    // sub/c.txt stored.
    agent_.listings["local:" + d("docs")] =
        "\"a.txt\",L1,L0,L1,L4102444800:\"old.txt\",L1,L0,L1,L100:\"sub\",L0,L0,L0,L100:";
    // old.txt is written now, later than its stored copy at 100, so it counts as pending; with
    // new.txt, which is absent from the listing, that makes two pending, and a.txt plus sub/c.txt
    // make two protected.
    std::ofstream(dir_ / "docs" / "old.txt") << "o";
    agent_.listings["local:" + d("docs/sub")] = "\"c.txt\",L1,L0,L1,L4102444800:";
    BackupPages pages(agent_, env());
    const auto u = pages.refresh("dashboard")[0];
    // Members the agent lacks give no live notice and the threads key is left out entirely.
    EXPECT_TRUE(u.live.empty());  // members the agent lacks are not the user's errors
    EXPECT_NE(u.data.find(R"("localProtected":2,"localPending":2)"), std::string::npos) << u.data;
    EXPECT_NE(u.data.find(R"("counted":true)"), std::string::npos);
    EXPECT_EQ(u.data.find(R"("threads")"), std::string::npos);
}

}  // namespace
}  // namespace backup
