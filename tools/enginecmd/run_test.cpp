/*
 * Tests enginecmd's run against the scripted engine of bf::testing::scripted_engine_test. run_with
 * builds a two-entry argv and a link with a fixed clock, so the request body can be matched
 * exactly. The cases cover a verbatim post with escaping, engine replies and a missing engine
 * mapped to exit code 1 with the message on err, and usage errors.
 */
#include "tools/enginecmd/run.h"

#include <gtest/gtest.h>

#include <sstream>

#include "agent/engine/HTTPHandler.h"
#include "agent/engine/testing/scripted_engine_fixture.h"

namespace enginecmd {
namespace {

constexpr std::time_t fixed_time = 1765551273;

class EnginecmdTest : public bf::testing::scripted_engine_test {
  protected:
    int run_with(const char* text) {
        const char* argv[] = {"enginecmd", text};
        auto link = seams();
        // The clock seam returns fixed_time, so the body's date field equals
        // bf::asctime_text(fixed_time).
        link.clock = [] { return fixed_time; };
        return run(2, argv, out, err, link);
    }
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(EnginecmdTest, PostsTheTextVerbatimAndPrintsTheReply) {
    const std::u16string token = u"5150";
    create_token_key(&token);
    set_reply(0, "<status LocalStatus=\"Running\" x=\"\xC3\xA9\"/>\n");
    start_engine();

    EXPECT_EQ(run_with("<dir directory=\"/home/u/R&D #2\"/>"), 0);
    EXPECT_EQ(out.str(), "<status LocalStatus=\"Running\" x=\"\xC3\xA9\"/>\n");
    EXPECT_EQ(err.str(), "");
    ASSERT_EQ(request_count(), 1u);
    EXPECT_EQ(request(0).target, "/FILEPATH=5150;/G4/fpa.cgi");
    // In the body '&' arrives as %26 and '#' as %23 while spaces, quotes and slashes stay. The
    // command is followed by 26 spaces before the date field.
    EXPECT_EQ(request(0).body, "&command=<dir directory=\"/home/u/R%26D %232\"/>" +
                                   std::string(26, ' ') + "&date=" + bf::asctime_text(fixed_time));
}

TEST_F(EnginecmdTest, EngineFailuresGoToStandardErrorWithExitCodeOne) {
    const struct {
        const char* reply;  // null: no engine
        const char* error;
    } cases[] = {
        {"<error result=\"5101\" msg=\"busy\"/>", "5101:busy\n"},
        {"<error result=\"17\" msg=\"no such folder\"/>", "17:no such folder\n"},
        {nullptr, "CDP is not Running\n"},
    };
    for (const auto& c : cases) {
        // Each case empties both streams, so the text compared belongs to that case alone.
        fresh_script();
        out.str("");
        err.str("");
        if (c.reply != nullptr) {
            set_default_reply(c.reply);
            start_engine();
        }
        EXPECT_EQ(run_with("<status/>"), 1) << c.error;
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), c.error);
        EXPECT_EQ(request_count(), c.reply != nullptr ? 1u : 0u) << c.error;
    }
}

TEST_F(EnginecmdTest, AWrongArgumentCountIsAUsageError) {
    const char* argv[] = {"enginecmd", "<status/>", "extra"};
    // With 1 only the program name is seen, with 3 an extra argument; both print usage and return
    // 2.
    EXPECT_EQ(run(1, argv, out, err), 2);
    EXPECT_EQ(run(3, argv, out, err), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("usage: enginecmd TEXT"), std::string::npos);
    EXPECT_EQ(run_with(""), 1);  // an empty command is refused before anything is sent
    EXPECT_EQ(request_count(), 0u);
}

}  // namespace
}  // namespace enginecmd
