// Thread and replication information against the scripted engine.
#include <gtest/gtest.h>

#include "agent/automation/agent.h"
#include "agent/testing/agent_engine_fixture.h"
#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"

namespace {

using Commands = std::vector<std::string>;

class ThreadInformationTest : public agent_testing::agent_engine_test {};

// The lowercase "local" comes first and "Remote" appears twice, so the cases check exact,
// case-sensitive names and first-match order. There is only a "Schedule" record and no Scanner or
// Restore record, so those three lookups fail.
const std::string threads =
    R"(<thread-status name="local" status="x"/>)"
    R"(<thread-status name="Local" status="Idle" src="/home/u" size="12 MB" action="copy" priority="5" nprotected="10" npending="2"/>)"
    R"(<thread-status name="Remote" status="First"/><thread-status name="Remote" status="Second"/>)"
    R"(<thread-status name="Schedule"/><thread-status name="Purge" percent="100"/>)";

TEST_F(ThreadInformationTest, ThreadsAreFoundByTheirExactNameFirstEntryFirst) {
    struct Case {
        const char* method;
        const char* output;  // null: not found
    };
    // StatusVariant output lists every field as Name=value lines, and Percent=-1 stands for an
    // attribute missing from the reply. Status lines are compared one by one because that form may
    // print each field with a prefix.
    const Case cases[] = {
        {"StatusVariant.GetLocalThreadInformation",
         "Name=Local\nStatus=Idle\nSource=/home/u\nSize=12 MB\nAction=copy\nPriority=5\n"
         "ProtectedFiles=10\nPendingFiles=2\nPercent=-1\n"},
        {"Status.GetRemoteThreadInformation",
         "pThreadInfo.Name=Remote\npThreadInfo.Status=First\n"},
        {"Status.GetPurgeThreadInformation", "pThreadInfo.Percent=100"},
        {"StatusVariant.GetScheduleThreadInformation", nullptr},
        {"StatusVariant.GetScannerThreadInformation", nullptr},
        {"Status.GetRestoreThreadInformation", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // Each case gets a fresh script that answers request 1, the thread-status request after
        // the prompt answer, with the same reply.
        script({{1, threads}});
        const auto r = autocall({{c.method}});
        if (c.output == nullptr) {
            EXPECT_EQ(r.exit_code, 1);
            // rfind(...,0)==0 checks that the text starts stderr; 0x80004005 is E_FAIL.
            EXPECT_EQ(r.err.rfind("error 0x80004005: could not find status for this thread", 0),
                      0u)
                << r.err;
        } else {
            ASSERT_EQ(r.exit_code, 0) << r.err;
            const std::string output = c.output;
            // The iStatus form gives the record as an out parameter; compare the lines shown.
            if (output.rfind("pThreadInfo", 0) == 0) {
                std::size_t at = 0;
                for (std::size_t end; (end = output.find('\n', at)) != std::string::npos;
                     at = end + 1) {
                    const std::string line = output.substr(at, end - at);
                    // A line counts as shown either with its "pThreadInfo." prefix or with only
                    // the part after the first dot.
                    const bool shown = r.out.find(line) != std::string::npos ||
                                       r.out.find(line.substr(line.find('.') + 1)) !=
                                           std::string::npos;
                    EXPECT_TRUE(shown) << line << " in\n" << r.out;
                }
            } else {
                EXPECT_EQ(r.out, output);
            }
        }
        // Each case sends exactly one prompt answer and then one thread-status request.
        EXPECT_EQ(commands(), (Commands{"<response/>", "<thread-status/>"}));
    }
}

// Calls iStatus in this process so the caller's six-element array can be inspected directly after
// each call.
TEST_F(ThreadInformationTest, AllThreadsFillTheCallersSixElementsAtMost) {
    com::apartment apartment;
    com::com_ptr<iStatus> status;
    ASSERT_EQ(com::server::create_object<CAgent>(status), S_OK);

    script({{1, R"(<thread-status name="Local"/><thread-status name="Remote" size="1"/>)"
                R"(<thread-status name="Purge" percent="3"/>)"}});
    // Only the three filled elements hold BSTRs; the loop below frees all five texts of every
    // element, and SysFreeString ignores the null ones.
    ThreadInformation room[6] = {};
    ThreadInformation* array = room;
    INT count = -1;
    ASSERT_EQ(status->GetAllThreadInformation(&array, &count), S_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(com::bstr_view(room[0].Name), u"Local");
    EXPECT_EQ(com::bstr_view(room[1].Size), u"1");
    EXPECT_EQ(room[2].Percent, 3);
    // Only three records came back, so the fourth element stays zeroed.
    EXPECT_EQ(room[3].Name, nullptr);
    for (auto& element : room) {
        for (BSTR text : {element.Name, element.Status, element.Source, element.Size,
                          element.Action}) {
            SysFreeString(text);
        }
    }

    std::string seven;
    // Seven entries are one more than the six elements of room, so the call must fail before
    // anything is copied.
    for (int i = 0; i < 7; ++i) seven += "<thread-status name=\"T" + std::to_string(i) + "\"/>";
    script({{1, seven}});
    ThreadInformation untouched[6] = {};
    array = untouched;
    count = -1;
    // Clears any error info left on the thread so that take_error at the end reflects only this
    // test's calls.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(status->GetAllThreadInformation(&array, &count), E_FAIL);
    // count keeps -1, so a rejected reply writes neither the array nor the count.
    EXPECT_EQ(count, -1);
    for (const auto& element : untouched) EXPECT_EQ(element.Name, nullptr);

    // The outer pointer is valid but the array it points to is null, which is still E_POINTER.
    ThreadInformation* none = nullptr;
    EXPECT_EQ(status->GetAllThreadInformation(&none, &count), E_POINTER);

    // Engine failures publish no description.
    script({{1, R"(<error result="5105" msg="down"/>)"}});
    // array points again at the zeroed untouched elements so the only failure left is the engine's
    // error reply.
    array = untouched;
    EXPECT_EQ(status->GetAllThreadInformation(&array, &count), E_FAIL);
    com::error_details details;
    EXPECT_FALSE(com::take_error(details));
}

TEST_F(ThreadInformationTest, LastLogIsTheFirstReplicationEntry) {
    // Indices 2 and 5 are the tailfile requests of the two calls, each coming after two response
    // requests. Each reply shows only its first entry.
    script({{2, R"(<replication-status when="2026-12-12 10:00:00" lastStatus="ok" src="/a" id="18446744073709551615" size="5"/>)"
                R"(<replication-status when="older" id="1"/>)"},
            {5, R"(<replication-status when="w"/>)"}});
    const auto r = autocall({{"StatusVariant.GetLastLog"}, {"StatusVariant.GetLastLog"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Missing numeric fields print as -1, and a missing id prints 18446744073709551615, the same
    // value the first reply sends as its id.
    EXPECT_EQ(r.out,
              "When=2026-12-12 10:00:00\nLastStatus=ok\nAction=\nSource=/a\nDestination=\n"
              "Retain=\nSize=5\nTime=-1\nId=18446744073709551615\nPriority=-1\n"
              "When=w\nLastStatus=\nAction=\nSource=\nDestination=\nRetain=\nSize=-1\n"
              "Time=-1\nId=18446744073709551615\nPriority=-1\n");
    // The VARIANT form answers prompts itself before the iStatus form does.
    EXPECT_EQ(commands(), (Commands{"<response/>", "<response/>", R"(<tailfile path=""/>)",
                                    "<response/>", "<response/>", R"(<tailfile path=""/>)"}));

    // With no scripted replies the tailfile request reads no entries, so GetLastLog fails with its
    // own message.
    script({});
    const auto none = autocall({{"Status.GetLastLog"}});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.err.rfind("error 0x80004005: No replication entry found", 0), 0u) << none.err;
    // A refused read keeps the engine's text.
    script({{1, R"(<error result="5105" msg="no log"/>)"}});
    const auto refused = autocall({{"Status.GetLastLog"}});
    EXPECT_EQ(refused.exit_code, 1);
    // The engine's result and message reach the caller as "result:msg".
    EXPECT_EQ(refused.err, "error 0x80004005: 5105:no log\n");
}

}  // namespace
