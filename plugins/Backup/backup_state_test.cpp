// What the pages tell about the engine: its state while it hangs or stops, the items it
// could not protect, first run, pauses, refusals in words, events as sentences, and the
// confirmation that destructive links need.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "plugins/Backup/agent_worker.h"
#include "plugins/Backup/backup_pages.h"
#include "plugins/Backup/confirmation.h"
#include "plugins/Backup/event_sentences.h"
#include "plugins/Backup/language_text.h"
#include "plugins/Backup/page_script.h"
#include "plugins/Backup/testing/fake_extras.h"
#include "plugins/Backup/testing/recording_agent.h"

namespace backup {
namespace {

namespace fs = std::filesystem;
using testing::FakeExtras;
using testing::RecordingAgent;

// Updates handed on by a worker, waited for by condition.
class Inbox {
  public:
    // Appends every update under the lock and wakes all waiters, so each pending wait() re-checks
    // its condition against the whole list, not just the new entries.
    void add(std::vector<PageUpdate> updates) {
        std::lock_guard lock(mutex_);
        for (auto& u : updates) updates_.push_back(std::move(u));
        changed_.notify_all();
    }
    // Waits (at most a minute, a limit no passing run comes near) until `found` holds.
    bool wait(const std::function<bool(const PageUpdate&)>& found) {
        // A unique_lock is needed because wait_for releases the mutex while sleeping and takes it
        // back before each check of the condition.
        std::unique_lock lock(mutex_);
        // The condition scans everything received so far, so an update that arrived before the
        // call already satisfies it; false means nothing matched within the minute, and the
        // ASSERTs around the calls turn that into a failure instead of a hang.
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] {
            return std::any_of(updates_.begin(), updates_.end(), found);
        });
    }
    // Returns a copy taken under the lock, so the test can index and iterate it while the worker
    // thread keeps adding.
    std::vector<PageUpdate> all() {
        std::lock_guard lock(mutex_);
        return updates_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PageUpdate> updates_;
};

bool says(const PageUpdate& u, EngineState state) { return u.engine == state; }

// Runs the same scenario twice: once with a watchdog probe that reports no answer (a hang), once
// with a probe that reports an answer (merely slow work).
TEST(AgentWorkerWatchdog, AHungCallIsReportedFromOutsideAndActionsAreRefusedUntilItReturns) {
    for (const bool engine_answers_probe : {false, true}) {
        Inbox inbox;
        std::promise<void> release;
        // A shared_future lets the job on the worker thread wait on the release while the test
        // thread keeps the promise to set it.
        std::shared_future<void> released = release.get_future().share();
        // Atomic because the watchdog increments it on its own thread while the test thread reads
        // it in the yield loop.
        std::atomic<int> probes{0};
        AgentWorker worker([] { return std::make_unique<RecordingAgent>(); }, Environment{},
                           [&](std::vector<PageUpdate> u) { inbox.add(std::move(u)); }, nullptr);
        // A 50 ms limit makes the watchdog probe quickly; the probe's return value decides whether
        // the held call counts as a hang.
        worker.watch(std::chrono::milliseconds(50), [&] {
            ++probes;
            return engine_answers_probe;
        });
        worker.start();
        std::promise<void> entered;
        // This first job holds the worker: it signals that it has started, then blocks until the
        // test sets the release.
        ASSERT_TRUE(worker.post([&](BackupPages&) {
            entered.set_value();
            released.wait();
            return std::vector<PageUpdate>{{"dashboard", "{}", {}, {}, false}};
        }));
        // Waiting for the job to start guarantees the next post is queued behind the blocked job
        // rather than run first.
        entered.get_future().wait();
        std::atomic<bool> queued_ran{false};
        // The queued job only records whether it ever ran; the two branches expect opposite
        // answers.
        ASSERT_TRUE(worker.post([&](BackupPages&) {
            queued_ran = true;
            return std::vector<PageUpdate>{{"queued", "{}", {}, {}, false}};
        }));
        if (!engine_answers_probe) {
            // The watchdog speaks while the worker is held; queued actions are dropped
            // with a notice, new ones are refused at once.
            ASSERT_TRUE(inbox.wait(
                [](const PageUpdate& u) { return says(u, EngineState::not_answering); }));
            // The first update delivered is the notice for the dropped queued job, marked done so
            // the page stops waiting for it.
            const auto first = inbox.all().front();
            EXPECT_EQ(first.notices.size(), 1u);
            EXPECT_EQ(first.notices[0].id, "EngineNotAnsweringRefused");
            EXPECT_TRUE(first.done);
            EXPECT_TRUE(worker.stuck());
            // While stuck, post returns false at once; the product's click and checkbox answer
            // that with refuse() instead of queuing.
            EXPECT_FALSE(worker.post([](BackupPages&) { return std::vector<PageUpdate>{}; }));
            // Letting the held call return is what clears the hang: the worker then reports the
            // engine as answering and accepts work again.
            release.set_value();
            ASSERT_TRUE(
                inbox.wait([](const PageUpdate& u) { return says(u, EngineState::answering); }));
            EXPECT_FALSE(worker.stuck());
            EXPECT_TRUE(worker.post([](BackupPages&) { return std::vector<PageUpdate>{}; }));
            worker.stop();
            // Checked after stop: even once the worker was free, the job dropped during the hang
            // never ran.
            EXPECT_FALSE(queued_ran);
        } else {
            // A long job on an engine that answers is work, not a hang: nothing is
            // dropped or refused.
            while (probes < 2) std::this_thread::yield();
            EXPECT_FALSE(worker.stuck());
            EXPECT_TRUE(worker.post([](BackupPages&) { return std::vector<PageUpdate>{}; }));
            release.set_value();
            ASSERT_TRUE(inbox.wait([](const PageUpdate& u) { return u.page == "queued"; }));
            worker.stop(std::chrono::minutes(1));
            EXPECT_TRUE(queued_ran);
            // Exactly two updates, dashboard first: the watchdog added nothing of its own and the
            // queued job ran after the held one.
            ASSERT_EQ(inbox.all().size(), 2u);
            EXPECT_EQ(inbox.all()[0].page, "dashboard");
            // No update carries an engine state, because an answering probe leaves the state
            // unknown.
            for (const auto& u : inbox.all()) EXPECT_EQ(u.engine, EngineState::unknown);
        }
    }
}

class PagesStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the folder name keeps concurrent runs of the suite from sharing files;
        // only docs, docs/sub and docs/a.txt exist.
        dir_ = fs::temp_directory_path() / ("backup_state_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "docs" / "sub");
        std::ofstream(dir_ / "docs" / "a.txt") << "a";
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The environment reads the fixture's fields on each call, so a test can change now_ or
    // extras_ after building BackupPages and later refreshes see it.
    Environment env() {
        Environment e;
        e.engine_running = [] { return true; };
        // Time is whatever now_ holds, so sampling can be stepped second by second without
        // sleeping.
        e.now = [this] { return now_; };
        e.extras = extras_;
        return e;
    }
    // Builds an absolute path under the fixture folder, the form the lists and links in these
    // tests use.
    std::string d(const std::string& rel) const { return (dir_ / rel).string(); }

    fs::path dir_;
    RecordingAgent agent_;
    std::shared_ptr<FakeExtras> extras_ = std::make_shared<FakeExtras>();
    // Starts at 1000, so the timestamps in the space samples below read as small, exact numbers.
    std::int64_t now_ = 1000;
};

TEST_F(PagesStateTest, DashboardTellsFirstRunPausesSetUpAndWhatCouldNotBeProtected) {
    BackupPages pages(agent_, env());
    agent_.status_value.local_status = "Idle";
    agent_.status_value.remote_status = "Disabled";
    agent_.status_value.backup_percent = 100;
    // With empty lists, an idle engine and a remote status of Disabled, the dashboard reports no
    // items, no pause, no remote set up and no failures.
    std::string data = pages.refresh("dashboard")[0].data;
    for (const char* part :
         {R"("items":0)", R"("localPaused":false)", R"("remoteSetUp":false)", R"("failedCount":0)"})
        EXPECT_NE(data.find(part), std::string::npos) << part << "\n" << data;

    // Lists are one string separated by "|": two entries give items 2, although the other path
    // does not exist.
    agent_.lists[ProtectionList::backup] = d("docs") + "|" + d("other");
    agent_.status_value.local_status = "Paused";
    agent_.status_value.remote_status = "Paused";
    agent_.status_value.local_pool = "/pools/local";
    // The first failure's path carries the local pool prefix; the expected data shows the client
    // path with that prefix removed.
    extras_->failed = {
        {"Local", "permission denied: cannot read the file", "/pools/local" + d("docs/a.txt")},
        {"Scanner", "a protected folder is a symbolic link", d("link")}};
    data = pages.refresh("dashboard")[0].data;
    for (const std::string& part : std::vector<std::string>{
             std::string(R"("items":2)"), std::string(R"("localPaused":true)"),
             std::string(R"("remotePaused":true)"), std::string(R"("remoteSetUp":true)"),
             std::string(R"("failedCount":2)"),
             R"({"path":")" + d("docs/a.txt") +
                 R"(","reason":"permission denied: cannot read the file","queue":"Local"})"})
        EXPECT_NE(data.find(part), std::string::npos) << part << "\n" << data;

    // The folders page marks the listed item the engine could not protect.
    extras_->failed.push_back({"Scanner", "the protected folder is a symbolic link", d("docs")});
    // The trailing slash on the listed folder still matches the failure recorded for the same
    // folder without one.
    agent_.lists[ProtectionList::backup] = d("docs") + "/|" + d("other");
    data = pages.refresh("folders")[0].data;
    EXPECT_NE(data.find(R"("failed":"the protected folder is a symbolic link")"), std::string::npos)
        << data;
    // A failure for a file inside the listed folder does not mark the folder itself.
    EXPECT_EQ(data.find(R"("failed":"permission denied)"), std::string::npos) << data;

    // An engine that cannot list them: the rest of the dashboard still comes, the
    // failure is said in words.
    // Copies waiting for a server that went away: the engine's reason reaches the page.
    extras_->remote_problem_text = "Remote: cannot reach sftp://nas/pool: connection refused";
    data = pages.refresh("dashboard")[0].data;
    EXPECT_NE(data.find(R"("remoteProblem":"Remote: cannot reach sftp://nas/pool: connection refused")"),
              std::string::npos)
        << data;

    // When reading the failed items fails, the failedCount key is left out entirely rather than
    // sent as zero, and one live notice reports the failure.
    extras_->failed_outcome = Outcome::failure("5100:unknown command");
    const auto u = pages.refresh("dashboard")[0];
    EXPECT_EQ(u.data.find("failedCount"), std::string::npos);
    ASSERT_EQ(u.live.size(), 1u);
    EXPECT_EQ(u.live[0].id, "FailedFailedItems");
}

TEST_F(PagesStateTest, AddingWhatIsAlreadyCoveredSaysSoAndSendsNothing) {
    agent_.lists[ProtectionList::backup] = d("docs");
    agent_.lists[ProtectionList::exclusion] = d("docs/sub");
    BackupPages pages(agent_, env());
    // Each case gives a link, the single notice expected, and whether any change reached the
    // agent.
    const struct {
        std::string link, notice;
        bool sent;
    } cases[] = {
        {"add?list=backup&path=" + d("docs"), "AlreadyListed", false},
        {"add?list=backup&path=" + d("docs") + "/", "AlreadyListed", false},
        {"add?list=backup&path=" + d("docs/sub"), "InsideListed", false},
        {"add?list=backup&path=" + d("docs/a.txt"), "InsideListed", false},
        {"add?list=exclusion&path=" + d("docs/sub"), "AlreadyListed", false},
        {"add?list=exclusion&path=" + d("docs/a.txt"), "ExclusionAdded",
         true},  // inside a protected folder: its purpose
        {"add?list=backup&path=" + d("docs/sub/../sub2"), "ItemMissing", false},
        {"add?list=backup&path=" + dir_.string(), "ItemAdded",
         true},  // around a listed folder is a new item
    };
    for (const auto& c : cases) {
        // Cleared per case, so changes() reflects only this click.
        agent_.calls.clear();
        const auto updates = pages.click(c.link);
        ASSERT_FALSE(updates.empty());
        ASSERT_EQ(updates[0].notices.size(), 1u) << c.link;
        EXPECT_EQ(updates[0].notices[0].id, c.notice) << c.link;
        // The path built with ".." is refused as missing even though it would fall inside a listed
        // folder.
        EXPECT_EQ(!agent_.changes().empty(), c.sent) << c.link;
    }
}

TEST_F(PagesStateTest, EveryFailureIsASentenceOfTheLanguageFileWithTheTechnicalWordsApart) {
    const LanguageText texts = LanguageText::load(BACKUP_LANGUAGE_FILE);
    ASSERT_GT(texts.size(), 0u);
    // The error holds a code, an engine phrase, a pool path and a version suffix, each of which
    // must stay out of the shown sentence.
    const std::string engine_error = "5104:not found /pools/local/x-FP1600000000";
    for (const char* op : {"status",
                           "threads",
                           "space",
                           "last_replication",
                           "last_events",
                           "list",
                           "directory_status",
                           "listing",
                           "settings",
                           "initial_backup",
                           "pause_backup",
                           "pause_remote",
                           "resume_remote",
                           "abort_queue",
                           "add",
                           "remove",
                           "restore",
                           "restore_deleted",
                           "purge_file",
                           "purge_version",
                           "set_remote_location",
                           "set_credentials",
                           "set_pass_phrase",
                           "set_scheduled_backup",
                           "set_remote_backup",
                           "test_server"})
        agent_.outcomes[op] = Outcome::failure(engine_error);
    extras_->failed_outcome = Outcome::failure(engine_error);
    extras_->resume_outcome = Outcome::failure(engine_error);
    BackupPages pages(agent_, env());
    const std::string file = d("docs/a.txt");
    std::vector<PageUpdate> all;
    auto take = [&](std::vector<PageUpdate> u) { all.insert(all.end(), u.begin(), u.end()); };
    for (const std::string& link : std::vector<std::string>{
             "initial", "pause", "resumelocal", "pauseremote", "resumeremote", "abort",
             "add?list=backup&path=" + file, "remove?list=backup&path=" + file,
             "restore?pool=local&file=" + file, "restoredeleted?dir=" + d("docs"),
             "purge?file=" + file + "&version=-1", "purgefile?file=" + file,
             "remotelocation?server=s&name=n", "credentials?user=u&password=p",
             "passphrase?value=v&confirm=v", "testserver", "browse?pool=remote&dir=" + d("docs")})
        take(pages.click(link));
    take(pages.checkbox("scheduled", true));
    take(pages.checkbox("remote", false));
    for (const char* page : {"dashboard", "folders", "settings"}) take(pages.refresh(page));
    std::size_t seen = 0;
    for (const PageUpdate& u : all) {
        // Live notices are checked alongside ordinary ones; both reach the page as sentences.
        std::vector<Notice> notices = u.notices;
        notices.insert(notices.end(), u.live.begin(), u.live.end());
        for (const Notice& n : notices) {
            ++seen;
            const auto text = texts.find(n.id);
            ASSERT_TRUE(text) << n.id << " has no sentence";
            // The sentence is checked after its arguments are filled in, since an argument could
            // carry technical text into it.
            const std::string shown = fill_format(*text, n.args);
            for (const char* technical :
                 {"5104", "not found", "-FP", "/pools/", "Get", "List(", "failed:"})
                EXPECT_EQ(shown.find(technical), std::string::npos) << n.id << ": " << shown;
            // The engine's text is kept in the notice's detail, apart from the sentence, not
            // thrown away.
            EXPECT_NE(n.detail.find(engine_error), std::string::npos) << n.id;
        }
    }
    // At least 25 notices must be seen, so a change that dropped notices could not pass this test
    // unnoticed.
    EXPECT_GE(seen, 25u);
}

TEST_F(PagesStateTest, ARemotePoolThatIsNotSetUpSaysWhereToSetItUp) {
    agent_.outcomes["listing"] = Outcome::failure("5110:remote target unusable");
    BackupPages pages(agent_, env());
    for (const char* remote_status : {"Disabled", "Unreachable"}) {
        agent_.status_value.remote_status = remote_status;
        const auto updates = pages.click("browse?pool=remote&dir=" + d("docs"));
        // Browsing gives two updates; the failure notice is in the second one's live list.
        ASSERT_EQ(updates.size(), 2u);
        ASSERT_EQ(updates[1].live.size(), 1u) << remote_status;
        const Notice& n = updates[1].live[0];
        // With remote Disabled, the notice points to the settings page; Unreachable gives the
        // general failure with no link, and the detail is the same in both.
        if (std::string(remote_status) == "Disabled") {
            EXPECT_EQ(n.id, "RemoteNotSetUp");
            EXPECT_EQ(n.link, "settings.html");
        } else {
            EXPECT_EQ(n.id, "FailedGetRemoteDirectoryListingString");
            EXPECT_EQ(n.link, "");
        }
        EXPECT_EQ(n.detail, "GetRemoteDirectoryListingString: 5110:remote target unusable");
    }
}

TEST_F(PagesStateTest, AnIdleEngineLeavesTheDashboardsDataAsItWas) {
    agent_.space_value = {100, 1000, 50, 2000};
    BackupPages pages(agent_, env());
    const std::string first = pages.refresh("dashboard")[0].data;
    // For 58 seconds with nothing changed, the data string stays identical; the product's callback
    // skips a script equal to the last one it ran, so an idle dashboard costs the page nothing.
    for (now_ = 1001; now_ < 1059; ++now_)
        EXPECT_EQ(pages.refresh("dashboard")[0].data, first) << now_;
    // A change, or a minute, adds a sample.
    agent_.space_value.local_used = 120;
    // A changed used figure adds the sample [1059,120,50] at once, without waiting for the minute.
    EXPECT_NE(pages.refresh("dashboard")[0].data.find(R"([1059,120,50])"), std::string::npos);
    agent_.space_value.local_used = 100;
    // Going back to 100 at 1060 adds [1060,100,50]; sixty seconds later, at 1120, [1120,100,50]
    // follows with nothing changed.
    now_ = 1060;
    pages.refresh("dashboard");
    now_ = 1120;
    EXPECT_NE(pages.refresh("dashboard")[0].data.find(R"([1060,100,50],[1120,100,50])"),
              std::string::npos);
}

TEST_F(PagesStateTest, DestructiveLinksNeedTheirQuestionAndTheScriptCarriesIt) {
    // A file already at to/a.txt makes restoring docs/a.txt into to an overwrite that must be
    // asked about.
    fs::create_directories(dir_ / "to");
    std::ofstream(dir_ / "to" / "a.txt") << "there";
    const std::string file = d("docs/a.txt");
    const struct {
        std::string link, question;
    } cases[] = {
        {"purge?file=" + file + "&version=-1", "ConfirmPurge"},
        {"purgefile?file=" + file, "ConfirmPurgeFile"},
        {"remove?list=backup&path=" + file, "ConfirmRemove"},
        // The restore page asks itself; a link claiming the user's yes is asked again.
        {"restoredeleted?pool=remote&dir=" + d("docs") + "&to=", ""},
        {"restoredeleted?pool=remote&confirmed=1&dir=" + d("docs") + "&to=", "ConfirmRestoreDeleted"},
        {"restore?pool=local&file=" + file, ""},
        {"restore?pool=local&overwrite=1&file=" + file, "ConfirmRestoreOver"},  // over the original
        {"restore?pool=local&overwrite=1&file=" + file + "&to=" + d("to"),
         "ConfirmRestoreOver"},  // over to/a.txt
        {"restore?pool=local&overwrite=1&file=" + file + "&to=" + d("docs/sub"), ""},  // nothing there
        {"restore?pool=local&overwrite=1&file=" + d("docs/gone.txt"), ""},
        {"restoreitems?pool=local&dir=" + d("docs"), ""},
        {"restoreitems?pool=local&overwrite=1&dir=" + d("docs"), "ConfirmRestoreItemsOver"},
        {"add?list=backup&path=" + file, ""},
        {"pause", ""},
    };
    for (const auto& c : cases) {
        const auto link = parse_click(c.link);
        ASSERT_TRUE(link) << c.link;
        const auto q = confirmation_question(*link);
        // An empty string in the table means the link needs no question.
        EXPECT_EQ(q ? q->id : std::string(), c.question) << c.link;
    }
    EXPECT_EQ(
        confirm_script("Remove \"x\"?", "remove", {{"list", "backup"}, {"path", "</script>"}}),
        R"(window.Backup && Backup.confirmThen("Remove \"x\"?","remove",{"list":"backup","path":"\u003c/script\u003e"}))");
    // The secret the product sets on each page load is 32 characters, and two calls give different
    // values.
    const std::string a = make_page_secret(), b = make_page_secret();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
}

TEST(EventSentences, EventsReadAsWordsAboutTheClientFile) {
    // The second pool ends in a slash; both forms must be recognised as pool prefixes.
    const std::vector<std::string> pools = {"/q/engine/pool-local", "/q/engine/pool-remote/"};
    const struct {
        EventEntry event;
        std::string what, name, path;
    } cases[] = {
        {{"Copy", "5", "/home/u/a.txt", "2026-12-12 10:00:00"},
         "Backed up",
         "a.txt",
         "/home/u/a.txt"},
        {{"Copy", "3", "/home/u/a.txt", "w"},
         "Copied to the remote pool:",
         "a.txt",
         "/home/u/a.txt"},
        {{"Copy", "9", "/q/engine/pool-local/home/u/a.txt-FP1600000000", "w"},
         "Restored",
         "a.txt",
         "/home/u/a.txt"},
        {{"Unlink", "10", "/q/engine/pool-remote/home/u/b.doc-FP1700000000deleted", "w"},
         "Older copy set aside or removed:",
         "b.doc",
         "/home/u/b.doc"},
        // Not a version ending: the name stays whole.
        {{"Copy", "5", "/home/u/x-FPlan.txt", "w"},
         "Backed up",
         "x-FPlan.txt",
         "/home/u/x-FPlan.txt"},
        {{"Copy", "5", "/q/engine/pool-localx/a", "w"},
         "Backed up",
         "a",
         "/q/engine/pool-localx/a"},
    };
    for (const auto& c : cases) {
        const EventLine line = describe_event(c.event, pools);
        EXPECT_EQ(line.what, c.what) << c.event.source;
        EXPECT_EQ(line.name, c.name) << c.event.source;
        EXPECT_EQ(line.path, c.path) << c.event.source;
        EXPECT_EQ(line.when, c.event.when);
    }
}

TEST(FailedItems, TheEnginesElementsReadBackDecoded) {
    // Attribute values are percent-decoded, and an element without a reason or path is dropped, so
    // three elements give two items.
    const auto items = parse_failed_items(
        "<failed-item queue=\"Local\" reason=\"permission denied: cannot read the file\" "
        "path=\"/home/u/a.doc\"/>\n"
        "<failed-item queue=\"Scanner\" reason=\"a %3Dlink%3E\" "
        "path=\"/home/u/q%22x%22\"/>\n<failed-item queue=\"x\"/>");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].queue, "Local");
    EXPECT_EQ(items[0].reason, "permission denied: cannot read the file");
    EXPECT_EQ(items[0].path, "/home/u/a.doc");
    EXPECT_EQ(items[1].reason, "a =link>");
    EXPECT_EQ(items[1].path, "/home/u/q\"x\"");
    // Empty input gives no items and no error.
    EXPECT_TRUE(parse_failed_items("").empty());
    // The remote problem attribute is decoded the same way; an empty attribute gives an empty
    // string.
    EXPECT_EQ(parse_remote_problem(
                  R"(<status RemoteStatus="Unreachable" RemoteProblem="Remote: cannot reach %22x%22"/>)"),
              "Remote: cannot reach \"x\"");
    EXPECT_EQ(parse_remote_problem(R"(<status RemoteStatus="Idle" RemoteProblem=""/>)"), "");
}

}  // namespace
}  // namespace backup
