// The agent's own command kinds (namespace bf) build the commands and read the
// engine's replies: what the agent will see of this engine.
#include "agent/engine/commands.h"
#include "agent/engine/exceptions.h"
#include "backupengine/engine_fixture.h"
#include "platform/text/text.h"

namespace backupengine {
namespace {

using namespace backupengine::testing;
namespace fs = std::filesystem;
using platform::text::utf16_to_utf8;
using platform::text::utf8_to_utf16;

class AgentWire : public EngineProcess {
  protected:
    // One exchange as the agent's executor makes it: build, post, check and read.
    void exchange(bf::command& command) {
        std::string reply = post(utf16_to_utf8(command.build_text()));
        command.accept_reply(utf8_to_utf16(reply));
    }
};

TEST_F(AgentWire, RepliesReadIntoTheAgentsRecords) {
    write_file(data_ / "r\xc3\xa9sum\xc3\xa9.doc", "one", 1000000000);
    start_engine();

    bf::command_rule rule;
    rule.name = u"Group1";
    rule.meta_data = utf8_to_utf16(data_.string());
    exchange(rule);
    bf::command_action action;
    action.name = u"Group1Remote";
    action.enabled = 1;
    exchange(action);

    fs::path stored_file = stored(remote_pool_, data_ / "r\xc3\xa9sum\xc3\xa9.doc");
    ASSERT_TRUE(eventually([&] { return read_file(stored_file) == "one"; }));
    ASSERT_TRUE(eventually([&] { return nothing_pending(); }));

    bf::command_get_database database;
    exchange(database);
    ASSERT_EQ(database.rules.size(), 3u);
    EXPECT_EQ(database.rules[0].name, u"Group1");
    EXPECT_EQ(utf16_to_utf8(database.rules[0].meta_data), data_.string());
    EXPECT_EQ(database.rules[0].quota_name, u"LocalPoolMetric");
    EXPECT_GT(database.rules[0].quota_limit, 0);
    ASSERT_GE(database.actions.size(), 2u);
    EXPECT_EQ(utf16_to_utf8(database.actions[0].replicate_dst), local_pool_.string());
    EXPECT_EQ(database.actions[1].enabled, 1);
    EXPECT_EQ(database.metrics.size(), 4u);
    EXPECT_EQ(database.config_sets.size(), 1u);
    EXPECT_EQ(database.quicksets.size(), 1u);
    EXPECT_EQ(database.replication_threads.size(), 2u);
    bool remote_retain = false;
    for (const auto& retain : database.retains) remote_retain |= retain.name == u"remote";
    EXPECT_TRUE(remote_retain);

    bf::command_status status;
    exchange(status);
    EXPECT_EQ(status.LocalStatus, u"Idle");
    EXPECT_EQ(status.LocalPending, 0);
    EXPECT_EQ(status.LocalProtected, 1);
    EXPECT_EQ(status.RemoteProtected, 1);
    EXPECT_EQ(status.BackupPercent, 100);
    EXPECT_EQ(utf16_to_utf8(status.LocalPool), local_pool_.string());

    bf::command_thread_status threads;
    exchange(threads);
    ASSERT_EQ(threads.thread_statuses.size(), 6u);
    EXPECT_EQ(threads.thread_statuses[1].name, u"Remote");
    EXPECT_EQ(threads.thread_statuses[1].nprotected, 1);
    EXPECT_EQ(threads.thread_statuses[1].percent, 100);

    bf::command_dir listing;
    listing.directory = utf8_to_utf16(stored(remote_pool_, data_));
    exchange(listing);
    ASSERT_EQ(listing.files.size(), 1u);
    EXPECT_EQ(listing.files[0].filename, u"r\u00e9sum\u00e9.doc");
    EXPECT_EQ(listing.files[0].kind, u"file");
    EXPECT_EQ(listing.files[0].mtime, 1000000000);
    EXPECT_EQ(listing.files[0].size, 3);

    bf::command_metric_get metric;
    metric.name = u"ServerPoolActive";
    exchange(metric);
    EXPECT_EQ(metric.curBytes, 3);

    bf::command_tailfile tail;
    tail.path = u"";
    exchange(tail);
    ASSERT_EQ(tail.replication_statuses.size(), 2u);
    // Newest first: the remote copy came after the local one.
    EXPECT_EQ(tail.replication_statuses[0].priority, 3);
    EXPECT_EQ(tail.replication_statuses[1].priority, 5);
    EXPECT_EQ(tail.replication_statuses[0].lastStatus, u"SUCCESS");
    EXPECT_EQ(tail.replication_statuses[0].size, 3);
    EXPECT_EQ(tail.replication_statuses[0].id, 2u);

    bf::command_test_target target;
    exchange(target);
    EXPECT_EQ(utf16_to_utf8(target.target), remote_pool_.string());

    bf::command_response_query prompts;
    exchange(prompts);
    EXPECT_TRUE(prompts.prompts.empty());
}

TEST_F(AgentWire, ErrorsAndTheReloginPageReachTheAgentAsItsExceptions) {
    start_engine();
    bf::command_purge_file purge;
    purge.filename = u"/etc/passwd";
    try {
        exchange(purge);
        ADD_FAILURE() << "no error";
    } catch (const bf::cdp_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("5103:", 0), 0u) << error.what();
    }
    token_ = "0000000000000000";
    bf::command_status status;
    EXPECT_THROW(exchange(status), bf::cdp_html_page_error);
}

TEST_F(AgentWire, FileNamesCannotForgeReplyElements) {
    const std::string forged = "x\" <error result=\"7\" msg=\"forged\".txt";
    write_file(data_ / forged, "evil", 1000000000);
    write_file(data_ / "plain.txt", "plain", 1000000000);
    start_engine();
    protect(data_);
    ASSERT_TRUE(eventually([&] {
        return read_file(stored(local_pool_, data_ / forged)) == "evil" &&
               read_file(stored(local_pool_, data_ / "plain.txt")) == "plain";
    }));

    bf::command_dir listing;
    listing.directory = utf8_to_utf16(stored(local_pool_, data_));
    EXPECT_NO_THROW(exchange(listing));
    ASSERT_EQ(listing.files.size(), 1u);
    EXPECT_EQ(listing.files[0].filename, u"plain.txt");

    bf::command_tailfile tail;
    tail.path = u"";
    EXPECT_NO_THROW(exchange(tail));
    ASSERT_EQ(tail.replication_statuses.size(), 2u);
    bool escaped = false;
    for (const auto& entry : tail.replication_statuses)
        escaped |= utf16_to_utf8(entry.src) ==
                   (data_ / "x%22 %3Cerror result=%227%22 msg=%22forged%22.txt").string();
    EXPECT_TRUE(escaped);
}

}  // namespace
}  // namespace backupengine
