// The protection lists through autocall against the scripted engine.
#include <gtest/gtest.h>

#include "agent/testing/agent_engine_fixture.h"

namespace {

using agent_testing::database_reply;

// Each test scripts the engine's replies by request index, runs methods through autocall, and
// checks the commands the agent sent, in order.
class ProtectionListsTest : public agent_testing::agent_engine_test {};

// An add is three requests: a snapshot read, one rule command that carries the whole edited list,
// and the refresh snapshot from Initialize.
TEST_F(ProtectionListsTest, AddReadsTheSnapshotSendsOneRuleAndRefreshes) {
    script({{0, database_reply({R"(<rule name="Group1" meta.data="/home/u/a|/home/u/b"/>)",
                                R"(<rule name="Group0" meta.data="*.tmp"/>)"})}});
    const auto r = autocall({{"AddToBackupList", "/home/u/c & d"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(commands(),
              (std::vector<std::string>{
                  "<get-database/>",
                  R"(<rule name="Group1" meta.data="/home/u/a|/home/u/b|/home/u/c & d"/>)",
                  "<get-database/>"}));
}

// Each case checks only the rule that was sent. An item already present is not added again, the
// later of two same-named rules is the one edited, and a missing rule starts from an empty list.
// Removal drops every match and every empty item, and matching is case-sensitive.
TEST_F(ProtectionListsTest, AddAndRemoveEditTheLastRuleOfTheList) {
    struct Case {
        const char* method;
        const char* rule;
        std::string database;
        const char* value;
        const char* sent;  // meta.data of the rule command
    };
    const Case cases[] = {
        {"AddToBackupList", "Group1", R"(<rule name="Group1" meta.data="A|B"/>)", "B", "A|B"},
        {"AddToBackupList", "Group1",
         R"(<rule name="Group1" meta.data="old"/><rule name="Group1" meta.data="new"/>)", "C",
         "new|C"},
        {"AddToExclusionList", "Group0", R"(<rule name="Group1" meta.data="A"/>)", "*.tmp",
         "*.tmp"},
        {"AddToScheduledList", "ChangeJournal", R"(<rule name="ChangeJournal" meta.data="X"/>)",
         "Y", "X|Y"},
        {"RemoveFromBackupList", "Group1", R"(<rule name="Group1" meta.data="A|B|A"/>)", "A", "B"},
        {"RemoveFromExclusionList", "Group0", R"(<rule name="Group0" meta.data="|A||B|"/>)", "X",
         "A|B"},
        {"RemoveFromScheduledList", "ChangeJournal",
         R"(<rule name="ChangeJournal" meta.data="X|Y"/>)", "x", "X|Y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.value);
        script({{0, c.database}});
        const auto r = autocall({{c.method, c.value}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // Exactly three requests: the snapshot, the rule and the refresh; a fourth would mean an
        // extra write or read.
        ASSERT_EQ(request_count(), 3u);
        EXPECT_EQ(command(1), std::string("<rule name=\"") + c.rule + "\" meta.data=\"" + c.sent +
                                  "\"/>");
    }
}

// A put reads no snapshot first. An empty text, and the empty item in "a||b", are sent unchanged.
TEST_F(ProtectionListsTest, PutSendsTheTextAsItIsEvenEmpty) {
    script({});
    const auto r = autocall({{"Configuration.ExclusionList="}, {"Configuration.BackupList=a||b"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Each Configuration answers prompts first; each put refreshes.
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              "<response/>", R"(<rule name="Group0" meta.data=""/>)",
                              "<get-database/>", "<response/>",
                              R"(<rule name="Group1" meta.data="a||b"/>)", "<get-database/>"}));
}

// The three getters run in one autocall, and each Configuration answers a <response/> first, so
// the snapshots are replies 1, 3 and 5. With two Group1 rules and two Group0 rules, the backup
// getter returns "last" but the exclusion getter returns "ex1".
TEST_F(ProtectionListsTest, GettersChooseTheirRuleAndFailEachInItsWay) {
    const std::string both_groups = database_reply(
        {R"(<rule name="Group1" meta.data="first"/>)", R"(<rule name="Group0" meta.data="ex1"/>)",
         R"(<rule name="Group1" meta.data="last"/>)", R"(<rule name="Group0" meta.data="ex2"/>)",
         R"(<rule name="ChangeJournal" meta.data="s1"/>)"});
    script({{1, both_groups}, {3, both_groups}, {5, both_groups}});
    const auto found = autocall({{"Configuration.BackupList"},
                                 {"Configuration.ExclusionList"},
                                 {"Configuration.ScheduledBackupList"}});
    ASSERT_EQ(found.exit_code, 0) << found.err;
    EXPECT_EQ(found.out, "last\nex1\ns1\n");

    struct Case {
        const char* getter;
        const char* error;
    };
    // Without its rule, each getter fails with 0x80004005, which is E_FAIL, but only the backup
    // getter adds a description.
    const Case missing[] = {
        {"Configuration.BackupList", "error 0x80004005: Could not find configuration information"},
        {"Configuration.ExclusionList", "error 0x80004005"},
        {"Configuration.ScheduledBackupList", "error 0x80004005"},
    };
    for (const auto& c : missing) {
        SCOPED_TRACE(c.getter);
        // The reply goes at index 1 because request 0 is the <response/> that Configuration sends
        // first.
        script({{1, R"(<rule name="Other" meta.data="x"/>)"}});
        const auto r = autocall({{c.getter}});
        EXPECT_EQ(r.exit_code, 1);
        // rfind at position 0 checks that the error text starts with the expected one, and allows
        // more text after it.
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
    }
}

// Engine texts reach the caller when the command was sent directly, but a failed snapshot read is
// replaced by the agent's own status text.
TEST_F(ProtectionListsTest, EngineFailuresReachTheCallerAsTheirTexts) {
    const std::string busy = R"(<error result="5101" msg="busy"/>)";
    struct Case {
        std::vector<std::string> call;
        std::vector<std::pair<std::size_t, std::string>> replies;
        const char* error;
    };
    const Case cases[] = {
        // The snapshot is read strictly; the agent's own text replaces the engine's.
        {{"AddToBackupList", "x"},
         {{0, R"(<error result="5105" msg="broken"/>)"}},
         "error 0x80004005: could not find status for this thread"},
        // A put sends directly: the busy engine's fourth answer is the description.
        {{"Configuration.BackupList=x"},
         {{1, busy}, {2, busy}, {3, busy}, {4, busy}},
         "error 0x80004005: 5101:busy"},
        {{"Configuration.ExclusionList"},
         {{1, R"(<error result="5105" msg="broken"/>)"}},
         "error 0x80004005: could not find status for this thread"},
        // An item the "|"-separated list cannot hold is refused before anything is sent.
        {{"AddToBackupList", "/a|b"}, {}, "error 0x80070057: A path holding \"|\" cannot be put"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call.front());
        script(c.replies);
        const auto r = autocall({c.call});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        // Only calls without "=" are checked here, because a put fails on the rule command itself,
        // after it has been sent.
        if (c.call.front().find('=') == std::string::npos) {
            // What failed before the write sent no rule.
            for (const auto& sent : commands()) EXPECT_EQ(sent.find("<rule "), std::string::npos);
        }
    }
}

}  // namespace
