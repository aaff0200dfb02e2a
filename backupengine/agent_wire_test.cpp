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

// Drives the engine process of the base fixture with the agent's own command objects, so each test
// sees what the agent would read from it.
class AgentWire : public EngineProcess {
  protected:
    // One exchange as the agent's executor makes it: build, post, check and read.
    void exchange(bf::command& command) {
        // The UTF-16 command text is posted as UTF-8, and the UTF-8 reply is turned back into
        // UTF-16 for accept_reply, which fills the command's fields or throws.
        std::string reply = post(utf16_to_utf8(command.build_text()));
        command.accept_reply(utf8_to_utf16(reply));
    }
};

TEST_F(AgentWire, RepliesReadIntoTheAgentsRecords) {
    // The file name holds two UTF-8 "é" characters, and mtime 1000000000 must come back unchanged
    // in the listing below.
    write_file(data_ / "r\xc3\xa9sum\xc3\xa9.doc", "one", 1000000000);
    start_engine();

    // A rule for the data folder and an enabled remote action start replication; the waits below
    // make sure the remote copy exists and nothing is pending before the reads.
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
    // Three rules come back; the first is the one just sent, now carrying the engine's
    // LocalPoolMetric quota.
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
    // Retain order is not checked: any entry named "remote" passes.
    bool remote_retain = false;
    for (const auto& retain : database.retains) remote_retain |= retain.name == u"remote";
    EXPECT_TRUE(remote_retain);

    bf::command_status status;
    exchange(status);
    EXPECT_EQ(status.LocalStatus, u"Idle");
    EXPECT_EQ(status.LocalPending, 0);
    // Once the remote copy is done, each pool holds the one protected file.
    EXPECT_EQ(status.LocalProtected, 1);
    EXPECT_EQ(status.RemoteProtected, 1);
    EXPECT_EQ(status.BackupPercent, 100);
    EXPECT_EQ(utf16_to_utf8(status.LocalPool), local_pool_.string());

    bf::command_thread_status threads;
    exchange(threads);
    // Six thread records come back, and index 1 is the remote thread with its single file done.
    ASSERT_EQ(threads.thread_statuses.size(), 6u);
    EXPECT_EQ(threads.thread_statuses[1].name, u"Remote");
    EXPECT_EQ(threads.thread_statuses[1].nprotected, 1);
    EXPECT_EQ(threads.thread_statuses[1].percent, 100);

    bf::command_dir listing;
    // stored maps a data path into a pool, so this lists the remote pool's copy of the data
    // folder.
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
    // The remote pool's active metric counts the file's three bytes.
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
    // The newest entry carries id 2.
    EXPECT_EQ(tail.replication_statuses[0].id, 2u);

    bf::command_test_target target;
    exchange(target);
    EXPECT_EQ(utf16_to_utf8(target.target), remote_pool_.string());

    bf::command_response_query prompts;
    exchange(prompts);
    // No prompt is pending on this engine.
    EXPECT_TRUE(prompts.prompts.empty());
}

// An engine error arrives as bf::cdp_error whose text starts with the result code; after the token
// is replaced, the status exchange gets the relogin page as cdp_html_page_error.
TEST_F(AgentWire, ErrorsAndTheReloginPageReachTheAgentAsItsExceptions) {
    start_engine();
    bf::command_purge_file purge;
    purge.filename = u"/etc/passwd";
    try {
        exchange(purge);
        ADD_FAILURE() << "no error";
    } catch (const bf::cdp_error& error) {
        // Only the "5103:" prefix of the message is checked.
        EXPECT_EQ(std::string(error.what()).rfind("5103:", 0), 0u) << error.what();
    }
    token_ = "0000000000000000";
    bf::command_status status;
    EXPECT_THROW(exchange(status), bf::cdp_html_page_error);
}

// Hostile and unusual names go the whole road: protected, listed through the agent's
// records with the right name, size and mtime, restored and purged by the name the
// listing gave.
TEST_F(AgentWire, NamesSurviveProtectListRestoreAndPurge) {
    // Names with '=', quotes forming a fake error element, attribute-like text, angle brackets,
    // percent signs, '&' and '#', a space, a newline, non-ASCII UTF-8, and 250 characters.
    const std::vector<std::string> names = {
        "a=b.txt",
        "x\" <error result=\"7\" msg=\"forged\".txt",
        "size=\"99\" mtime=\"5\" kind=\"dir\"",
        "gt>lt<.txt",
        "100%25 %41%.txt",
        "amp&hash#.txt",
        "with space.txt",
        "new\nline.txt",
        "smile \xf0\x9f\x98\x80.txt",
        std::string(250, 'n'),
    };
    // The test expects this name to be skipped: it must never be stored, and the status counts it
    // in SkippedNames.
    const std::string not_utf8 = "latin1-\xe9.txt";
    fs::path folder = data_ / "odd = <folder> & #";
    std::int64_t mtime = 1000000000;
    // Each file gets its own content and an mtime one above the previous one, so every listed
    // entry can be matched on both size and mtime.
    for (std::size_t i = 0; i < names.size(); ++i)
        write_file(folder / names[i], "content " + std::to_string(i), mtime + static_cast<int>(i));
    write_file(folder / not_utf8, "unnamable", mtime);
    start_engine();
    // Waits until every valid name is in the local pool and nothing is pending before the status
    // is read.
    protect(data_);
    ASSERT_TRUE(eventually([&] {
        for (const auto& name : names)
            if (!fs::exists(stored(local_pool_, folder / name))) return false;
        return nothing_pending();
    }));
    bf::command_status status;
    exchange(status);
    EXPECT_EQ(status.LocalProtected, static_cast<int>(names.size()));
    // SkippedNames is read from the raw status reply rather than from the agent's record.
    EXPECT_EQ(attribute(post("<status/>"), "SkippedNames"), "1");
    EXPECT_FALSE(fs::exists(stored(local_pool_, folder / not_utf8)));

    // The folder's own name reaches the agent's record as it is, escapes undone.
    bf::command_dir parent;
    parent.directory = utf8_to_utf16(stored(local_pool_, data_));
    exchange(parent);
    ASSERT_EQ(parent.files.size(), 1u);
    EXPECT_EQ(utf16_to_utf8(parent.files[0].filename), folder.filename().string());
    EXPECT_EQ(parent.files[0].kind, u"dir");
    // The child path is built from the name the listing gave, as the agent builds it, not from the
    // local folder path.
    std::u16string listed_folder =
        utf8_to_utf16(stored(local_pool_, data_) + "/") + parent.files[0].filename.str();

    bf::command_dir listing;
    listing.directory = listed_folder;
    exchange(listing);
    ASSERT_EQ(listing.files.size(), names.size());
    fs::path restored = home_ / "restored";
    fs::create_directories(restored);
    // Each name is found in the listing by its decoded text, then restored and purged through the
    // listed name.
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "name " << i);
        const bf::parameters_file* entry = nullptr;
        for (const auto& file : listing.files)
            if (utf16_to_utf8(file.filename) == names[i]) entry = &file;
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->kind, u"file");
        EXPECT_EQ(entry->size, static_cast<std::int64_t>(("content " + std::to_string(i)).size()));
        EXPECT_EQ(entry->mtime, mtime + static_cast<int>(i));

        bf::command_replicate restore;
        restore.vfs = u"copy";
        // The source is built only from listed names, so any mismatch in escaping would fail the
        // restore.
        restore.src = listed_folder + u"/" + entry->filename.str();
        restore.dst = utf8_to_utf16(restored.string());
        restore.priority = 9;
        exchange(restore);
        EXPECT_EQ(read_file(restored / names[i]), "content " + std::to_string(i));

        bf::command_purge_file purge;
        purge.filename = restore.src;
        exchange(purge);
        // After the purge the local pool no longer holds that file.
        EXPECT_FALSE(fs::exists(stored(local_pool_, folder / names[i])));
    }
    // Nothing but the restored files reached the restore folder.
    std::size_t restored_count = 0;
    // Counting the entries shows that no extra file, such as one for the skipped name, reached the
    // restore folder.
    for (const auto& entry : fs::directory_iterator(restored)) {
        (void)entry;
        ++restored_count;
    }
    EXPECT_EQ(restored_count, names.size());

    // Log lines stay whole, one per event, whatever the names hold.
    bf::command_tailfile tail;
    tail.path = u"";
    exchange(tail);
    std::size_t lines = 0;
    // Counts newline bytes in the engine's log, so a newline written raw inside a name would add a
    // line.
    for (char c : read_file(home_ / "engine" / "replication.log")) lines += c == '\n';
    EXPECT_EQ(tail.replication_statuses.size(), lines);
    // Each name accounts for three log lines, and the tail returns one entry per line.
    EXPECT_EQ(lines, names.size() * 3);
}

}  // namespace
}  // namespace backupengine
