/*
 * Tests the executors against a scripted engine whose replies are set per request index or by
 * default. Each test checks how many requests were posted, their targets and bodies, and the
 * fields filled into the command. Busy retries, quiet and strict error handling, the re-login
 * token refresh, escaping and refusal of values, non-UTF-8 replies and the tailfile read from a
 * local log are covered.
 */
#include "agent/engine/executors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "agent/engine/exceptions.h"
#include "agent/engine/testing/scripted_engine_fixture.h"
#include "platform/text/text.h"

namespace bf {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Its paragraph begins with the sentence the reply check looks for to detect the re-login page.
constexpr char relogin_page[] =
    "<html><body><p>The connection to the Quorvex Engine, gui needs to be re-established. "
    "Please log in again.</p></body></html>";

class ExecutorTest : public testing::scripted_engine_test {
  protected:
    void SetUp() override {
        scripted_engine_test::SetUp();
        // Every test starts with OLD1 as the stored token, which the first request path carries.
        create_token_key(&old_token);
    }
    const std::u16string old_token = u"OLD1";
};

// In run_attempts, attempts 0 to 2 get 5101 and retry. At retries == 3 the fourth 5101 is
// rethrown, so there are four posts. The message is result, colon, msg: "5101:busy4". The default
// reply is never requested.
TEST_F(ExecutorTest, BusyFourTimesPostsFourTimesAndThrowsTheFourthAnswer) {
    for (int i = 0; i < 4; ++i) {
        set_reply(i, "<error result=\"5101\" msg=\"busy" + std::to_string(i + 1) + "\"/>");
    }
    set_default_reply("<status LocalStatus=\"Running\"/>");
    start_engine();
    command_dir cmd;
    cmd.directory = u"/home/u/Docs";
    try {
        execute_command(cmd, seams());
        FAIL() << "no exception";
    } catch (const cdp_error& error) {
        EXPECT_STREQ(error.what(), "5101:busy4");
    }
    ASSERT_EQ(request_count(), 4u);
    // Every attempt posts the same command text.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_THAT(request(i).body,
                    ::testing::StartsWith("&command=<dir directory=\"/home/u/Docs\"/> "));
    }
}

// Any code other than 5101 returns after its post. A missing result gives an empty text that
// strtol reads as 0, not 5101. cmd.files stays empty because the "late" default reply is never
// requested.
TEST_F(ExecutorTest, OtherEngineErrorsEndTheExecutionQuietly) {
    const struct {
        const char* name;
        std::vector<std::string> replies;
        std::size_t posts;
    } cases[] = {
        {"busy, then another error",
         {"<error result=\"5101\" msg=\"busy\"/>", "<error result=\"17\" msg=\"no such folder\"/>"},
         2},
        {"another error at once", {"<error result=\"17\" msg=\"x\"/>"}, 1},
        {"empty result code", {"<error msg=\"x\"/>"}, 1},
    };
    for (const auto& c : cases) {
        fresh_script();
        for (std::size_t i = 0; i < c.replies.size(); ++i) set_reply(i, c.replies[i]);
        set_default_reply("<file filename=\"late\"/>");
        start_engine();
        command_dir cmd;
        cmd.directory = u"/x";
        EXPECT_NO_THROW(execute_command(cmd, seams())) << c.name;
        EXPECT_EQ(request_count(), c.posts) << c.name;
        EXPECT_TRUE(cmd.files.empty()) << c.name;
    }
}

// Strict rethrows on the first error, even for 5101, so exactly one post is made.
TEST_F(ExecutorTest, StrictLetsEveryEngineErrorThroughAtOnce) {
    for (const char* reply :
         {"<error result=\"5101\" msg=\"busy\"/>", "<error result=\"2\" msg=\"x\"/>"}) {
        fresh_script();
        set_default_reply(reply);
        start_engine();
        command_status cmd;
        EXPECT_THROW(execute_command_strict(cmd, seams()), cdp_error) << reply;
        EXPECT_EQ(request_count(), 1u) << reply;
    }
}

// No engine was started. The quiet executor returns with nothing filled, while the strict one
// reports "CDP is not Running". Neither one posts, and neither starts the engine or pauses.
TEST_F(ExecutorTest, AnAbsentEngineIsQuietOrNotRunningByExecutor) {
    command_dir dir;
    EXPECT_NO_THROW(execute_command(dir, seams()));
    EXPECT_TRUE(dir.files.empty());

    command_status status;
    try {
        execute_command_strict(status, seams());
        FAIL() << "no exception";
    } catch (const cdp_error& error) {
        EXPECT_STREQ(error.what(), "CDP is not Running");
    }
    EXPECT_EQ(request_count(), 0u);
    EXPECT_TRUE(waits.empty());
}

// The first post carries OLD1 and gets the re-login page. The refresh reads NEW2 from the shortcut
// file, and the second post carries NEW2. Fields the reply lacks end up undefined: an empty text
// or -1.
TEST_F(ExecutorTest, TheReloginPageRefreshesTheTokenAndRetries) {
    set_shortcut("[InternetShortcut]\nURL=http://127.0.0.1:9003/FILEPATH=NEW2;/G4/main.htm\n");
    set_reply(0, relogin_page);
    set_reply(1, "<status LocalStatus=\"Running\" BackupPercent=\"42\"/>");
    start_engine();

    command_status cmd;
    execute_command_strict(cmd, seams());

    ASSERT_EQ(request_count(), 2u);
    EXPECT_EQ(request(0).target, "/FILEPATH=OLD1;/G4/fpa.cgi");
    EXPECT_EQ(request(1).target, "/FILEPATH=NEW2;/G4/fpa.cgi");
    EXPECT_EQ(cmd.LocalStatus, u"Running");
    EXPECT_EQ(cmd.BackupPercent, 42);
    EXPECT_EQ(cmd.RemoteStatus, u"");
    EXPECT_EQ(cmd.LocalPending, -1);
    // The token file already held the new token: the running engine was not restarted.
    EXPECT_TRUE(waits.empty());
}

// Retries 0 to 2 each refresh and post again; at retries == 3 the page is rethrown, after four
// posts.
TEST_F(ExecutorTest, TheReloginPageFourTimesReachesTheCaller) {
    set_shortcut("[InternetShortcut]\nURL=http://127.0.0.1:9003/FILEPATH=NEW2;/G4/main.htm\n");
    set_default_reply(relogin_page);
    start_engine();
    command_dir cmd;
    EXPECT_THROW(execute_command(cmd, seams()), cdp_html_page_error);
    EXPECT_EQ(request_count(), 4u);
    // Three refreshes from the file, none of which restarted the answering engine.
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(request(3).target, "/FILEPATH=NEW2;/G4/fpa.cgi");
}

// build_text throws for the NUL before the loop posts anything.
TEST_F(ExecutorTest, AValueWithANulIsRefusedBeforeAnythingIsSent) {
    start_engine();
    command_purge_file cmd;
    cmd.filename = std::u16string(u"/home/u/a\0b", 11);
    EXPECT_THROW(execute_command(cmd, seams()), invalid_command);
    EXPECT_EQ(request_count(), 0u);
}

// Escaped as an attribute value (%22), then for the body as every "%" is (%25).
TEST_F(ExecutorTest, AValueWithADoubleQuoteIsSentEscaped) {
    start_engine();
    command_purge_file cmd;
    // The "%" of "%3D" is escaped twice as well: %253D in the attribute, then %25253D in the body.
    // The quote becomes %22, then %2522.
    cmd.filename = u"/home/u/a\"b%3D";
    execute_command(cmd, seams());
    ASSERT_EQ(request_count(), 1u);
    EXPECT_TRUE(
        request(0).body.starts_with("&command=<purge-file filename=\"/home/u/a%2522b%25253D\"/>"))
        << request(0).body;
}

TEST_F(ExecutorTest, RepliesThatAreNotUtf8AreReadWithReplacementCharacters) {
    // "\xFF" is never valid UTF-8, and "\xC3" is a lead byte with no continuation byte. Each
    // becomes one U+FFFD.
    set_reply(0, "<status LocalStatus=\"Ru\xFFn\" BackupStatus=\"\xC3\"/>");
    start_engine();
    command_status cmd;
    execute_command_strict(cmd, seams());
    EXPECT_EQ(cmd.LocalStatus, u"Ru\uFFFDn");
    EXPECT_EQ(cmd.BackupStatus, u"\uFFFD");
}

// An empty reply holds neither an error element nor the re-login page, so it is accepted and every
// field stays undefined.
TEST_F(ExecutorTest, AnEmptyReplyLeavesEveryFieldUndefined) {
    start_engine();
    command_status cmd;
    execute_command_strict(cmd, seams());
    EXPECT_EQ(request_count(), 1u);
    EXPECT_EQ(cmd.LocalStatus, u"");
    EXPECT_EQ(cmd.BackupPercent, -1);
    EXPECT_EQ(cmd.BackupBytesInUse, -1);
}

}  // namespace
}  // namespace bf

namespace bf {
namespace {

// The error element in the log raises nothing because this path skips the reply check. Only the
// two replication-status elements are read, and no request reaches the engine.
TEST_F(ExecutorTest, ATailfileIsFilledFromTheLocalLogWithoutTheEngine) {
    const auto log = home() / "replication.log";
    std::ofstream(log) << "<error result=\"1\" msg=\"not checked here\"/>\n"
                          "<replication-status src=\"/a\" size=\"10\"/>\n"
                          "<replication-status src=\"/b\" size=\"20\"/>\n";
    command_tailfile cmd;
    cmd.path = platform::text::utf8_to_utf16(log.string());
    read_tailfile_from_log(cmd);
    ASSERT_EQ(cmd.replication_statuses.size(), 2u);
    EXPECT_EQ(cmd.replication_statuses[1].src, u"/b");
    EXPECT_EQ(cmd.replication_statuses[1].size, 20);
    EXPECT_EQ(request_count(), 0u);
}

}  // namespace
}  // namespace bf
