// The settings page's logic with the recording agent and a fake of the engine's
// configuration.
#include <gtest/gtest.h>

#include "plugins/Backup/backup_pages.h"
#include "plugins/Backup/language_text.h"
#include "plugins/Backup/testing/fake_engine_settings.h"
#include "plugins/Backup/testing/recording_agent.h"

namespace backup {
namespace {

using testing::FakeEngineSettings;
using testing::RecordingAgent;

// Every test starts from an engine fake that holds a folder remote, a local pool and 10 versions
// on each side, and reaches the settings page only through BackupPages, so each click goes through
// the same routing and re-reading as the running plugin.
class SettingsPageTest : public ::testing::Test {
  protected:
    SettingsPageTest() {
        // The trailing "/" is the one the page strips: the tests expect this location shown as
        // "/old/pool".
        engine_->held.remote_destination = "/old/pool/";
        engine_->held.local_destination = "/var/pool-local";
        engine_->held.local_versions = 10;
        engine_->held.remote_versions = 10;
        Environment env;
        // The callback reads the member on each call, so a test can set engine_running_ to false
        // later without rebuilding pages_.
        env.engine_running = [this] { return engine_running_; };
        env.engine_settings = engine_;
        pages_ = std::make_unique<BackupPages>(agent_, env);
    }

    // The notices of an action, and the data of the settings page that follows them.
    struct Answer {
        std::vector<Notice> notices;
        std::string data;
    };
    // Notices are gathered from every update the click returns, but data is kept only from updates
    // of the "settings" page; when none comes, data stays empty, and when several come, the last
    // one wins.
    Answer click(const std::string& link) {
        Answer a;
        for (const PageUpdate& u : pages_->click(link)) {
            a.notices.insert(a.notices.end(), u.notices.begin(), u.notices.end());
            if (u.page == "settings") a.data = u.data;
        }
        return a;
    }
    // Ids are kept in order, so comparing against a vector checks both the count and the order of
    // the notices.
    static std::vector<std::string> ids(const Answer& a) {
        std::vector<std::string> out;
        for (const Notice& n : a.notices) out.push_back(n.id);
        return out;
    }
    // The page data is JSON text matched by substring, which is why several expectations include
    // neighbouring keys: that pins the order of the fields too.
    static bool has(const std::string& data, const std::string& part) {
        return data.find(part) != std::string::npos;
    }

    // pages_ is declared after the agent and the engine fake it is given, so it is built after
    // them and destroyed before them.
    RecordingAgent agent_;
    std::shared_ptr<FakeEngineSettings> engine_ = std::make_shared<FakeEngineSettings>();
    std::unique_ptr<BackupPages> pages_;
    bool engine_running_ = true;
};

// The cases show the link's fields being URL-decoded before the address is built: "%40" becomes
// "@" in the user, "%20" a space in the path, and secure=1 turns webdav into "webdavs".
// Credentials go to the agent before the location, and no credentials are sent when the user is
// empty or the kind is rclone.
TEST_F(SettingsPageTest, EachKindOfLocationReachesTheAgentAsItsAddress) {
    const struct {
        std::string link;
        std::vector<std::string> calls;
    } cases[] = {
        {"remotelocation?kind=folder&path=%2Fmnt%2Fnas%2Fpool&name=laptop",
         {"set_remote_location(/mnt/nas/pool,laptop)"}},
        {"remotelocation?kind=sftp&user=me%40corp&password=pw&host=nas&port=2222&path=%2Fsrv%2Fb%"
         "20c&name=laptop",
         {"set_credentials(me@corp,pw)",
          "set_remote_location(sftp://me@corp@nas:2222/srv/b c,laptop)"}},
        {"remotelocation?kind=webdav&secure=1&user=me&password=pw&host=dav&path=%2Fd&name=laptop",
         {"set_credentials(me,pw)", "set_remote_location(webdavs://dav/d,laptop)"}},
        {"remotelocation?kind=s3&user=KEYID&password=SECRET&bucket=bk&path=laptop&endpoint=http%3A%"
         "2F%2F127.0.0.1%3A9000"
         "&region=eu&name=laptop",
         {"set_credentials(KEYID,SECRET)",
          "set_remote_location(s3://bk/"
          "laptop?endpoint=http%3A%2F%2F127.0.0.1%3A9000&region=eu,laptop)"}},
        // A remote of the user's rclone configuration carries its own credentials.
        {"remotelocation?kind=rclone&remote=offsite&path=backups&user=ignored&name=laptop",
         {"set_remote_location(offsite:backups,laptop)"}},
        // Without a user name the credentials the agent holds stay as they are.
        {"remotelocation?kind=sftp&host=nas&path=%2Fb&name=laptop",
         {"set_remote_location(sftp://nas/b,laptop)"}},
    };
    // Clearing before each case leaves only that case's calls in changes(), so the comparison
    // checks both their order and their number.
    for (const auto& c : cases) {
        agent_.calls.clear();
        const Answer a = click(c.link);
        EXPECT_EQ(agent_.changes(), c.calls) << c.link;
        EXPECT_EQ(ids(a), std::vector<std::string>{"RemoteLocationSaved"}) << c.link;
    }
}

// Checks on the fields happen before anything is sent: neither the agent nor the engine fake sees
// a call, and the click yields exactly one error notice. Versions of 0, 10000 and "ten" are all
// refused, as are a single-digit minute ("2:3") and a pass phrase with no confirmation.
TEST_F(SettingsPageTest, FieldsThatCannotBeUsedSendNothing) {
    const struct {
        std::string link, notice;
    } cases[] = {
        {"remotelocation?kind=sftp&host=&path=%2Fb&name=n", "RemoteHostEmpty"},
        {"remotelocation?kind=sftp&host=nas&port=22x&path=%2Fb&name=n", "RemotePortInvalid"},
        {"remotelocation?kind=webdav&host=nas&path=b&name=n", "RemotePathNotAbsolute"},
        {"remotelocation?kind=s3&bucket=&name=n", "BucketEmpty"},
        {"remotelocation?kind=rclone&remote=&path=x&name=n", "RemoteNameEmpty"},
        {"remotelocation?kind=ftp&path=x&name=n", "RemoteKindUnknown"},
        {"remotelocation?kind=folder&path=%2Fa&name=", "BackupNameEmpty"},
        {"localpool?path=relative", "PathNotAbsolute"},
        {"versions?local=0", "VersionsInvalid"},
        {"versions?remote=ten", "VersionsInvalid"},
        {"versions?local=10000", "VersionsInvalid"},
        {"schedule?at=24:00", "ScheduleTimeInvalid"},
        {"schedule?at=2:3", "ScheduleTimeInvalid"},
        {"schedule?at=02%3A30pm", "ScheduleTimeInvalid"},
        {"schedule?at=", "ScheduleTimeInvalid"},
        {"passphrase?value=&confirm=", "PassPhraseEmpty"},
        {"passphrase?value=secret&confirm=secrets", "PassPhraseMismatch"},
        {"passphrase?value=secret", "PassPhraseMismatch"},
    };
    // Both recorders are cleared, so the two emptiness checks below see only this case.
    for (const auto& c : cases) {
        agent_.calls.clear();
        engine_->changes.clear();
        const Answer a = click(c.link);
        EXPECT_TRUE(agent_.changes().empty()) << c.link;
        EXPECT_TRUE(engine_->changes.empty()) << c.link;
        EXPECT_EQ(ids(a), std::vector<std::string>{c.notice}) << c.link;
        EXPECT_EQ(a.notices.at(0).kind, Notice::Kind::error);
    }
}

// A refusal is shown as one, and the page shows what the engine holds afterwards, not
// what was typed.
TEST_F(SettingsPageTest, ARefusedChangeShowsTheRefusalAndWhatTheEngineHolds) {
    // Each refusal is set on the side that takes that change: the remote location and the pass
    // phrase go to the agent, while the local pool, versions and schedule go to the engine
    // settings fake.
    agent_.outcomes["set_remote_location"] =
        Outcome::failure("5103:the folder is in a protected folder: /home/u/x");
    engine_->outcomes["set_local_location"] = Outcome::failure("5103:the pool root is refused: /");
    engine_->outcomes["set_versions"] = Outcome::failure("5102:category1files out of range");
    engine_->outcomes["set_schedule_minute"] =
        Outcome::failure("5102:targetBackupTime is not a number");
    agent_.outcomes["set_pass_phrase"] =
        Outcome::failure("5105:the pool holds copies under another pass phrase");
    // The last element of args is the engine's text, expected as the notice's detail; the earlier
    // elements are the notice's arguments, such as the schedule "2:30" written back as "02:30".
    const struct {
        std::string link, notice;
        std::vector<std::string> args;
        std::string typed;  // not shown afterwards
    } cases[] = {
        {"remotelocation?kind=folder&path=%2Fhome%2Fu%2Fx&name=n",
         "RemoteLocationRefused",
         {"/home/u/x", "5103:the folder is in a protected folder: /home/u/x"},
         R"("server":"/home/u/x")"},
        {"localpool?path=%2F",
         "LocalPoolRefused",
         {"/", "5103:the pool root is refused: /"},
         R"("local":"/")"},
        {"versions?local=3",
         "VersionsRefused",
         {"3", "5102:category1files out of range"},
         R"("localVersions":3)"},
        {"schedule?at=2:30",
         "ScheduleRefused",
         {"02:30", "5102:targetBackupTime is not a number"},
         R"("scheduleAt":"02:30")"},
        {"passphrase?value=p&confirm=p",
         "PassPhraseRefused",
         {"5105:the pool holds copies under another pass phrase"},
         R"("encryption":true)"},
    };
    for (const auto& c : cases) {
        // The count of reads is taken before the click, so the check below proves the page re-read
        // the engine after the refused action.
        const int reads = engine_->reads;
        const Answer a = click(c.link);
        ASSERT_EQ(ids(a), std::vector<std::string>{c.notice}) << c.link;
        // The engine's words are the detail behind the sentence.
        EXPECT_EQ(a.notices[0].args, std::vector<std::string>(c.args.begin(), c.args.end() - 1)) << c.link;
        EXPECT_EQ(a.notices[0].detail, c.args.back()) << c.link;
        EXPECT_GT(engine_->reads, reads) << c.link;  // read again after the action
        // These three values are the ones held since the fixture was built, so none of the refused
        // changes shows up on the page.
        EXPECT_TRUE(has(a.data, R"("server":"/old/pool")")) << a.data;
        EXPECT_TRUE(has(a.data, R"("local":"/var/pool-local")")) << a.data;
        EXPECT_TRUE(has(a.data, R"("localVersions":10)")) << a.data;
        // For the pass phrase case, the typed fragment is encryption shown as on: a refused pass
        // phrase must not make the page claim that encryption is on.
        EXPECT_FALSE(has(a.data, c.typed)) << a.data;
    }
}

TEST_F(SettingsPageTest, AChangeTheEngineTookIsShownFromItsConfiguration) {
    // The trailing "/" typed after the path is stripped before set_local_location, so the engine
    // is sent "/mnt/pool".
    Answer a = click("localpool?path=%2Fmnt%2Fpool%2F");
    EXPECT_EQ(ids(a), std::vector<std::string>{"LocalPoolSaved"});
    EXPECT_EQ(engine_->changes, std::vector<std::string>{"set_local_location(/mnt/pool)"});
    EXPECT_TRUE(has(a.data, R"("local":"/mnt/pool")")) << a.data;

    a = click("versions?local=5&remote=30");
    EXPECT_EQ(ids(a), std::vector<std::string>{"SettingsSaved"});
    EXPECT_TRUE(has(a.data, R"("localVersions":5,"remoteVersions":30)")) << a.data;

    // The engine is sent the minute of the day: 2:05 gives 2 × 60 + 5 = 125, while the notice and
    // the page show it as "02:05".
    a = click("schedule?at=2:05");
    EXPECT_EQ(ids(a), std::vector<std::string>{"ScheduleSaved"});
    EXPECT_EQ(a.notices[0].args, std::vector<std::string>{"02:05"});
    EXPECT_EQ(engine_->changes.back(), "set_schedule_minute(125)");
    EXPECT_TRUE(has(a.data, R"("scheduleAt":"02:05")")) << a.data;

    // The fake is made to hold encryption on before the click, because the page shows encryption
    // only as the re-read configuration reports it.
    engine_->held.encryption_on = true;
    a = click("passphrase?value=long%20secret&confirm=long%20secret");
    EXPECT_EQ(ids(a), std::vector<std::string>{"PassPhraseSet"});
    EXPECT_EQ(agent_.changes().back(), "set_pass_phrase(long secret)");
    EXPECT_TRUE(has(a.data, R"("encryption":true)")) << a.data;
    EXPECT_FALSE(has(a.data, "long secret"));  // a pass phrase is never shown
}

// The page shows the location the engine holds (the agent's destination, with the
// "/" it added), taken apart into its kind and fields.
TEST_F(SettingsPageTest, TheHeldLocationIsShownInItsFields) {
    // The agent is given an address different from the engine's, so each case shows which of the
    // two sources the page used.
    agent_.settings_value.server_address = "/what/the/agent/was/told";
    const struct {
        std::string destination, expected;
    } cases[] = {
        {"sftp://me@corp@nas:2200/srv/b c/",
         R"("server":"sftp://me@corp@nas:2200/srv/b c","remote":{"parsed":true,"kind":"sftp","path":"/srv/b c",)"
         R"("host":"nas","port":"2200","user":"me@corp","secure":false,)"},
        {"webdavs://dav/d/",
         R"("kind":"webdav","path":"/d","host":"dav","port":"","user":"","secure":true)"},
        {"s3://bk/p?endpoint=http%3A%2F%2Fh%3A9000&region=eu/",
         R"("kind":"s3","path":"p","host":"","port":"","user":"","secure":false,"bucket":"bk",)"
         R"("endpoint":"http://h:9000","region":"eu")"},
        {"offsite:backups/", R"("kind":"rclone","path":"backups",)"},
        {"/srv/pool/",
         R"("server":"/srv/pool","remote":{"parsed":true,"kind":"folder","path":"/srv/pool")"},
        {"ftp://h/x/", R"("server":"ftp://h/x","remote":{"parsed":false})"},
    };
    // The cases show each address taken apart: the sftp host is the part after the last "@", the
    // s3 endpoint is decoded, the trailing "/" is dropped even after a query, and an unknown
    // scheme gives parsed false while the whole address is still shown.
    for (const auto& c : cases) {
        engine_->held.remote_destination = c.destination;
        const std::string data = pages_->refresh("settings").at(0).data;
        EXPECT_TRUE(has(data, c.expected)) << c.destination << "\n" << data;
    }
    // Without the engine's configuration the page shows what the agent knows.
    engine_->read_outcome = Outcome::failure("5105:the catalogue cannot be read");
    PageUpdate u = pages_->refresh("settings").at(0);
    EXPECT_TRUE(has(u.data, R"("server":"/what/the/agent/was/told")")) << u.data;
    EXPECT_FALSE(has(u.data, "localVersions"));
    ASSERT_EQ(u.live.size(), 1u);
    EXPECT_NE(u.live[0].detail.find("5105:the catalogue cannot be read"), std::string::npos);
    // A stopped engine is not asked, and its absence is no banner of this page.
    engine_running_ = false;
    const int reads = engine_->reads;
    u = pages_->refresh("settings").at(0);
    EXPECT_EQ(engine_->reads, reads);
    EXPECT_TRUE(u.live.empty());
    // The page keeps what it shows, marked as old under the engine's banner.
    EXPECT_EQ(u.engine, EngineState::stopped);
    EXPECT_TRUE(u.data.empty()) << u.data;
}

// The test's failure names the step that failed in words, and keeps the engine's text
// for the page's details.
TEST_F(SettingsPageTest, AFailedServerTestNamesItsStep) {
    // Loading the texts lets each case check that its notice id has a sentence to show.
    const auto texts = LanguageText::load(BACKUP_LANGUAGE_FILE);
    // A step named before the first colon of the engine's text decides the outcome over any words
    // that follow it: "pool:" counts as writable and "location:" as unknown. Without such a step,
    // the words decide: "connection refused" means the server could not be reached, while "unable
    // to authenticate" or "InvalidAccessKeyId" means the credentials were refused.
    const struct {
        std::string error, notice, step;
    } cases[] = {
        {"5110:remote target is not a folder: s3://b", "TestUnreachable", "reachable"},
        {"5110:the remote pool is missing (is its drive mounted?): /mnt/nas", "TestUnreachable",
         "reachable"},
        {"5110:dial tcp 127.0.0.1:22: connect: connection refused", "TestUnreachable", "reachable"},
        {"5110:ssh: handshake failed: ssh: unable to authenticate", "TestCredentialsRefused",
         "credentials"},
        {"5110:InvalidAccessKeyId: The AWS Access Key Id you provided does not exist",
         "TestCredentialsRefused", "credentials"},
        {"5110:remote target cannot be written: /srv/pool", "TestNotWritable", "writable"},
        {"5110:the pass phrase does not match the remote pool's", "TestPassPhraseWrong",
         "passphrase"},
        {"could not find status for this thread", "TestFailed", "unknown"},
        // The step the engine names comes first, whatever words follow it.
        {"5110:reach: cannot reach sftp://nas/b: dial tcp: connection refused", "TestUnreachable",
         "reachable"},
        {"5110:credentials: the server refused the user name or password for sftp://nas/b: ssh: "
         "unable to "
         "authenticate",
         "TestCredentialsRefused", "credentials"},
        {"5110:write: the remote folder cannot be written: permission denied", "TestNotWritable",
         "writable"},
        {"5110:pool: the folder holds files that are not the engine's pool: /b", "TestNotWritable",
         "writable"},
        {"5110:pass phrase: the pool was encrypted with another pass phrase (password mismatch)",
         "TestPassPhraseWrong", "passphrase"},
        {"5110:location: the address cannot be read", "TestFailed", "unknown"},
    };
    for (const auto& c : cases) {
        agent_.outcomes["test_server"] = Outcome::failure(c.error);
        const Answer a = click("testserver");
        ASSERT_EQ(ids(a), std::vector<std::string>{c.notice}) << c.error;
        EXPECT_TRUE(texts.find(c.notice)) << c.notice;
        EXPECT_TRUE(has(a.data, R"("test":{"result":")" + c.step + R"(","detail":")")) << a.data;
        // The detail is checked by the error's last eight characters, for example "/mnt/nas" in
        // the second case.
        EXPECT_TRUE(has(a.data, c.error.substr(c.error.size() - 8))) << a.data;
    }
    agent_.outcomes.erase("test_server");
    const Answer a = click("testserver");
    EXPECT_EQ(ids(a), std::vector<std::string>{"ServerAnswered"});
    // A test that passes leaves "ok" with an empty detail.
    EXPECT_TRUE(has(a.data, R"("test":{"result":"ok","detail":""})")) << a.data;

    // A refused location leaves the test standing; another location takes it away.
    agent_.outcomes["test_server"] =
        Outcome::failure("5110:remote target cannot be written: /srv/pool");
    click("testserver");
    // The refused location leaves the earlier result ("writable") on the page, while the accepted
    // one below removes the whole "test" object.
    agent_.outcomes["set_remote_location"] = Outcome::failure("5103:refused");
    EXPECT_TRUE(
        has(click("remotelocation?kind=folder&path=%2Fa&name=n").data, R"("result":"writable")"));
    agent_.outcomes.erase("set_remote_location");
    EXPECT_FALSE(has(click("remotelocation?kind=folder&path=%2Fb&name=n").data, R"("test":)"));
}

}  // namespace
}  // namespace backup
