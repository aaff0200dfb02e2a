// Space figures, kept versions and the status record against the scripted engine.
#include <gtest/gtest.h>

#include "agent/automation/agent.h"
#include "agent/engine/testing/log_capture.h"
#include "agent/testing/agent_engine_fixture.h"
#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"

namespace {

using agent_testing::database_reply;
using Commands = std::vector<std::string>;

// Adds nothing to the fixture, which runs the agent out of process through autocall and scripts
// the engine's replies by request index.
class StatusMetricsTest : public agent_testing::agent_engine_test {};

// An engine error reply. The agent passes it on as "5101:busy", its result and msg joined by a
// colon.
const std::string busy = R"(<error result="5101" msg="busy"/>)";

TEST_F(StatusMetricsTest, LocalAllocationComesFromTheRefreshOnly) {
    // Only request 2 has a scripted reply: the rule that names LocalPoolMetric with its
    // quota.limit.
    script({{2, database_reply({R"(<rule name="Group1" quota.name="LocalPoolMetric" quota.limit="1073741824"/>)"})}});
    const auto r = autocall({{"StatusVariant.LocalSpaceAllocated"},
                             {"Configuration.BackupList=/a"},
                             {"Status.LocalSpaceAllocated"},
                             {"StatusVariant.LocalSpaceAllocated"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The first read gives -1 because nothing has refreshed the allocation yet. After the put,
    // both interfaces give the refreshed 1073741824.
    EXPECT_EQ(r.out, "-1\n1073741824\n1073741824\n");
    // The two later reads send nothing, which shows the allocation is a stored value and not a
    // metric query.
    EXPECT_EQ(request_count(), 3u);  // the put's prompt query, rule and refresh
}

TEST_F(StatusMetricsTest, SpaceFiguresAreTheNamedMetricsCurBytes) {
    struct Case {
        const char* property;
        const char* metric;
    };
    const Case cases[] = {
        {"Status.LocalSpaceUsed", "LocalPoolMetric"},
        {"StatusVariant.RemoteSpaceAllocated", "ServerPoolQuota"},
        {"Status.RemoteSpaceUsed", "ServerPool"},
        {"StatusVariant.RemoteSpaceUsedWithoutVersion", "ServerPoolActive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        // Three replies, one per request in order: a figure, a metric with no curBytes, and an
        // error. Request indices keep counting across the autocalls of one script.
        script({{0, std::string("<metric name=\"") + c.metric + "\" curBytes=\"524288\"/>"},
                {1, "<metric/>"},
                {2, R"(<error result="5105" msg="no such metric"/>)"}});
        const auto r = autocall({{c.property}, {c.property}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "524288\n-1\n");
        // The get command carries the metric name alone.
        EXPECT_EQ(command(0), std::string("<metric name=\"") + c.metric + "\"/>");
        // An engine that refuses the read is no figure of -1: the call fails with its text.
        const auto refused = autocall({{c.property}});
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.out, "");
        // 0x80004005 is E_FAIL, and the description is the engine's result and message.
        EXPECT_EQ(refused.err, "error 0x80004005: 5105:no such metric\n");
    }
}

TEST_F(StatusMetricsTest, BusyEngineFailsLocalSpaceUsedWithItsTextAndLogsTheFailure) {
    // Every request the call might make, from index 0 to 3, is answered busy.
    script({{0, busy}, {1, busy}, {2, busy}, {3, busy}});
    com::apartment apartment;
    com::com_ptr<iStatus> status;
    // The object is created in process so that the HRESULT, the out value and the COM error info
    // can be checked directly, not through autocall's output.
    ASSERT_EQ(com::server::create_object<CAgent>(status), S_OK);
    bf::testing::log_capture log;
    // It starts at 42 so that the -1 written on failure is visible.
    LONGLONG used = 42;
    EXPECT_EQ(status->get_LocalSpaceUsed(&used), E_FAIL);
    EXPECT_EQ(used, -1);
    com::error_details details;
    ASSERT_TRUE(com::take_error(details));
    EXPECT_EQ(details.description, u"5101:busy");
    // On failure the debug log holds only the start and end texts. The failure text and the
    // engine's text go to the error log.
    EXPECT_EQ(log.messages("DEBUG"),
              (Commands{"Starting: Get Local Space Used", "End::Get Local Space Used"}));
    EXPECT_EQ(log.messages("ERROR"), (Commands{"Failed::Get Local Space Used", "5101:busy"}));
    // Every log line written from the agent file must carry the calling method's signature.
    for (const auto& line : log.lines()) {
        if (line.file != "Agent") continue;
        EXPECT_NE(line.signature.find("CAgent::get_LocalSpaceUsed("), std::string::npos)
            << line.signature;
    }

    // A fresh script on the same object: request 0 now answers with a figure of 7.
    script({{0, R"(<metric name="LocalPoolMetric" curBytes="7"/>)"}});
    bf::testing::log_capture success;
    EXPECT_EQ(status->get_LocalSpaceUsed(&used), S_OK);
    EXPECT_EQ(used, 7);
    EXPECT_EQ(success.messages("DEBUG"),
              (Commands{"Starting: Get Local Space Used", "uccessful: Get Local Space Used",
                        "End::Get Local Space Used"}));
}

TEST_F(StatusMetricsTest, SettingAMetricSendsTheValueOrTheNameAlone) {
    // No reply is scripted, and only the commands that the puts send are checked.
    script({});
    // 2147483648 lies above the 32-bit range and is still sent as it is, unlike a version count.
    // -1 sends the name with no curBytes, and a property named without an interface prefix also
    // works.
    const auto r = autocall({{"Status.RemoteSpaceAllocated=2147483648"},
                             {"StatusVariant.RemoteSpaceAllocated=-1"},
                             {"RemoteSpaceUsed=12345"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(commands(), (Commands{R"(<metric name="ServerPoolQuota" curBytes="2147483648"/>)",
                                    R"(<metric name="ServerPoolQuota"/>)",
                                    R"(<metric name="ServerPool" curBytes="12345"/>)"}));
}

TEST_F(StatusMetricsTest, KeptVersionsOutsideTheEnginesRangeAreRefusedUnsent) {
    // 4294967301 and 4294967295 lie above 32 bits, 2147483648 is one past the 32-bit maximum, and
    // -1 is negative.
    for (const char* value : {"4294967301", "4294967295", "2147483648", "-1"}) {
        SCOPED_TRACE(value);
        script({});
        const auto r = autocall({{std::string("Status.RemoteNoOfVersion=") + value}});
        EXPECT_EQ(r.exit_code, 1);
        // 0x80070057 is E_INVALIDARG. The request count of 0 shows that nothing reached the
        // engine.
        EXPECT_EQ(r.err.rfind("error 0x80070057: ", 0), 0u) << r.err;
        EXPECT_EQ(request_count(), 0u);
    }
    script({});
    // Both ends of the accepted range go out unchanged in the retain rule.
    const auto r = autocall({{"Status.RemoteNoOfVersion=2147483647"}, {"Status.RemoteNoOfVersion=0"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(commands(),
              (Commands{
                  R"(<retain name="remote" category1duration="9999d" category1files="2147483647" category1gap="1"/>)",
                  R"(<retain name="remote" category1duration="9999d" category1files="0" category1gap="1"/>)"}));
}

TEST_F(StatusMetricsTest, KeptVersionsAreReadFromTheRemoteRetainEntry) {
    // Request 0 lists a local entry and two "remote" entries, and the first of those, with 7,
    // wins.
    script({{0, database_reply({R"(<retain name="local" category1files="3"/>)",
                                R"(<retain name="remote" category1files="7"/>)",
                                R"(<retain name="remote" category1files="9"/>)"})},
            {1, database_reply({R"(<retain name="Remote" category1files="3"/>)"})}});
    const auto found = autocall({{"Status.RemoteNoOfVersion"}});
    ASSERT_EQ(found.exit_code, 0) << found.err;
    EXPECT_EQ(found.out, "7\n");
    // The second read meets request 1, whose only entry "Remote" the case-sensitive match does not
    // take.
    const auto missing = autocall({{"Status.RemoteNoOfVersion"}});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err.rfind("error 0x80004005", 0), 0u) << missing.err;
}

TEST_F(StatusMetricsTest, StatusRecordAfterThePromptsWithEmptyTextsAndUndefinedNumbers) {
    // Writes the user's credentials to the registry, where the prompt answer takes them from.
    set_user_values({{u"UserID", u"u1"}, {u"Password", u"p1"}});
    // The prompt at request 0 leads to three response commands, so the status command is request
    // 3.
    script({{0, R"(<prompt msg="server login"/>)"},
            {3, R"(<status BackupPercent="80" LocalStatus="Running"/>)"}});
    const auto r = autocall({{"StatusVariant.GetStatusInformation"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The reply held only LocalStatus and BackupPercent, so every other text is empty and every
    // other number is -1.
    EXPECT_EQ(r.out,
              "LocalStatus=Running\nRemoteStatus=\nVaultStatus=\nBackupStatus=\nBackupLast=\n"
              "BackupSchedule=\nLocalPool=\nServerPool=\nServerPoolActive=\n"
              "ServerPoolVersions=\nBackupBytesInUse=-1\nBackupBytesPending=-1\n"
              "BackupPercent=80\nLocalProtected=-1\nLocalPending=-1\nRemoteProtected=-1\n"
              "RemotePending=-1\nVaultProtected=-1\nVaultPending=-1\n");
    EXPECT_EQ(commands(), (Commands{"<response/>", R"(<response username="u1" password="p1"/>)",
                                    "<response/>", "<status/>"}));

    // The status is read strictly: an engine error is the description.
    script({{1, R"(<error result="5105" msg="status unavailable"/>)"}});
    // With no prompt scripted, one prompt query comes before the status command, so the error at
    // request 1 is the status reply.
    const auto failed = autocall({{"Status.GetStatusInformation"}});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err.rfind("error 0x80004005: 5105:status unavailable", 0), 0u) << failed.err;
}

}  // namespace
