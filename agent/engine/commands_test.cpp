/*
 * Tests the engine's command kinds in three areas: how each kind builds its element text from the
 * fields that are set, how values that would break the element are escaped, and how replies are
 * read into fields and lists. Text cases pair a factory with the exact expected text and the
 * expected reads_reply value, and each factory call creates a fresh command. Reply tests check
 * that accept_reply throws cdp_error or cdp_html_page_error on an error element or the re-login
 * page, and that a refused reply leaves fields, lists and reply_text untouched. They also check
 * that an accepted reply reads the same as read_text, which skips the whole-text check.
 */
#include "agent/engine/commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "agent/engine/exceptions.h"
#include "agent/engine/testing/reply_verdict.h"

namespace {

// One row of the parameterised suite: name becomes the test name, make yields a new command,
// expected_text is the exact build_text output and reads_reply is the value reads_reply() must
// return.
struct text_case {
    const char* name;
    std::function<std::unique_ptr<bf::command>()> make;
    std::u16string expected_text;
    bool reads_reply;
};

// Returns a factory rather than a command, so each GetParam().make() call yields a fresh object;
// the copied fill lambda runs on every new command before it is handed back as a bf::command.
template <class Kind>
std::function<std::unique_ptr<bf::command>()> make(std::function<void(Kind&)> fill) {
    return [fill] {
        auto kind = std::make_unique<Kind>();
        fill(*kind);
        return kind;
    };
}

// Factory for kinds tested with every field left at its default; for example, command_status then
// builds "<status/>".
template <class Kind>
std::function<std::unique_ptr<bf::command>()> make() {
    return [] { return std::make_unique<Kind>(); };
}

class CommandText : public testing::TestWithParam<text_case> {};

// The expected texts show that the attribute order is fixed by the kind, not by the order of
// assignment: Replicate assigns restoring first, yet restoring is written last.
TEST_P(CommandText, IsElementWithDefinedFieldsInOrder) {
    auto c = GetParam().make();
    EXPECT_EQ(c->build_text(), GetParam().expected_text);
    EXPECT_EQ(c->reads_reply(), GetParam().reads_reply);
    // A retry builds again: the same text, not empty attributes for unset texts.
    EXPECT_EQ(c->build_text(), GetParam().expected_text);
}

// The last argument turns each row's name into the test name, so row names must be unique and
// usable as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CommandText,
    testing::Values(
        text_case{"Dir", make<bf::command_dir>([](auto& c) { c.directory = u"/pool/a b&c"; }),
                  u"<dir directory=\"/pool/a b&c\"/>", true},
        text_case{"Replicate", make<bf::command_replicate>([](auto& c) {
                      // Fields are assigned in the reverse of their output order on purpose.
                      // Numeric fields such as priority are written as decimal digits inside
                      // quotes, like text fields.
                      c.restoring = u"1";
                      c.priority = 3;
                      c.dst = u"/home/u";
                      c.src = u"/pool/home/u";
                      c.vfs = u"local";
                  }),
                  u"<replicate vfs=\"local\" src=\"/pool/home/u\" dst=\"/home/u\" priority=\"3\""
                  u" restoring=\"1\"/>",
                  false},
        text_case{"Synchronize", make<bf::command_synchronize>([](auto& c) { c.wait = 0; }),
                  u"<synchronize wait=\"0\"/>", false},
        text_case{"SynchronizeList",
                  make<bf::command_synchronize_list>([](auto& c) { c.list = u"/home/u/Docs"; }),
                  u"<synchronize list=\"/home/u/Docs\"/>", false},
        text_case{"MetricGetNameOnly",
                  make<bf::command_metric_get>([](auto& c) { c.name = u"ServerPool"; }),
                  u"<metric name=\"ServerPool\"/>", true},
        text_case{"MetricSet", make<bf::command_metric_set>([](auto& c) {
                      c.name = u"ServerPoolQuota";
                      // 10737418240 is above 2^32, so the expected text shows that curBytes keeps
                      // and prints values wider than 32 bits.
                      c.curBytes = 10737418240LL;
                  }),
                  u"<metric name=\"ServerPoolQuota\" curBytes=\"10737418240\"/>", false},
        text_case{"Rule", make<bf::command_rule>([](auto& c) {
                      // The field meta_data is written under the attribute name meta.data, and
                      // name comes before it although it is assigned later.
                      c.meta_data = u"/a|/b";
                      c.name = u"Group1";
                  }),
                  u"<rule name=\"Group1\" meta.data=\"/a|/b\"/>", false},
        text_case{"StatusAllUndefined", make<bf::command_status>(), u"<status/>", true},
        text_case{"TailfileEmptyPath", make<bf::command_tailfile>([](auto& c) { c.path = u""; }),
                  u"<tailfile path=\"\"/>", true},
        text_case{"TrayConfig", make<bf::command_tray_config>([](auto& c) {
                      // Zero is a set value and is written as disable-launch="0"; only fields left
                      // undefined are omitted, as the Synchronize and TailfileEmptyPath rows also
                      // show for 0 and an empty path.
                      c.hide_icon = 1;
                      c.disable_launch = 0;
                  }),
                  u"<tray-config disable-launch=\"0\" hide-icon=\"1\"/>", false},
        text_case{"Retain", make<bf::command_retain>([](auto& c) {
                      c.name = u"default";
                      c.category1files = 5;
                  }),
                  u"<retain name=\"default\" category1files=\"5\"/>", false},
        text_case{"ThreadControl", make<bf::command_thread_control>([](auto& c) {
                      // This kind writes the element name thread-status, the same one
                      // command_thread_status uses, and its priority is a text field.
                      c.command = u"abort";
                      c.priority = u"2";
                  }),
                  u"<thread-status command=\"abort\" priority=\"2\"/>", false},
        text_case{"ReplicationThread", make<bf::command_replication_thread>([](auto& c) {
                      // The element name is mixed case, and the field throttle_nsecs is written as
                      // throttle.nsecs.
                      c.priority = 1;
                      c.throttle_nsecs = 30;
                  }),
                  u"<ReplicationThread priority=\"1\" throttle.nsecs=\"30\"/>", false},
        text_case{"EncryptionMethod",
                  make<bf::command_encryption_method>([](auto& c) { c.EncryptionMethod = u"2"; }),
                  u"<config-set EncryptionMethod=\"2\"/>", false},
        text_case{"Pause", make<bf::command_pause>([](auto& c) { c.activate = 1; }),
                  u"<pause activate=\"1\"/>", false},
        text_case{"PurgeFile",
                  make<bf::command_purge_file>([](auto& c) { c.filename = u"/pool/a.txt"; }),
                  u"<purge-file filename=\"/pool/a.txt\"/>", false},
        text_case{"ThreadStatus", make<bf::command_thread_status>(), u"<thread-status/>", true},
        text_case{"GetDatabase", make<bf::command_get_database>(), u"<get-database/>", true},
        text_case{"Action", make<bf::command_action>([](auto& c) {
                      c.name = u"Remote";
                      c.replicate_dst = u"srv:/x";
                      c.enabled = 1;
                  }),
                  u"<action name=\"Remote\" replicate.dst=\"srv:/x\" enabled=\"1\"/>", false},
        text_case{"ResponseQuery", make<bf::command_response_query>(), u"<response/>", true},
        text_case{"Response", make<bf::command_response>([](auto& c) {
                      // A space in a value is written as is; only characters that could end the
                      // attribute or the element are encoded.
                      c.username = u"u";
                      c.password = u"p w";
                  }),
                  u"<response username=\"u\" password=\"p w\"/>", false},
        text_case{"Passwordfile", make<bf::command_passwordfile>([](auto& c) {
                      // idstr is assigned first but written after username.
                      c.idstr = u"id1";
                      c.username = u"u";
                  }),
                  u"<passwordfile username=\"u\" idstr=\"id1\"/>", false},
        text_case{"TestTarget", make<bf::command_test_target>(), u"<test-target/>", true},
        text_case{"RuleBind", make<bf::command_rule_bind>([](auto& c) {
                      c.name = u"Group1";
                      c.action = u"Remote";
                  }),
                  u"<rule-bind name=\"Group1\" action=\"Remote\"/>", false},
        text_case{"ConfigSet", make<bf::command_config_set>([](auto& c) {
                      // AUDIT_SIZE0 is written as AUDIT-SIZE0, and the three attributes come out
                      // in the kind's own order, neither alphabetical nor in assignment order.
                      c.EncryptionMethod = 1;
                      c.AUDIT_SIZE0 = 10;
                      c.sysprotect_remote_schedule = u"daily";
                  }),
                  u"<config-set AUDIT-SIZE0=\"10\" sysprotect-remote-schedule=\"daily\""
                  u" EncryptionMethod=\"1\"/>",
                  false}),
    [](const testing::TestParamInfo<text_case>& info) { return std::string(info.param.name); });

// Quote, "=" and ">" inside a value come out as %22, %3D and %3E, so a value cannot close its
// attribute, add another one or end the element; "&" and spaces are left alone, as the Dir row
// shows.
TEST(CommandText, ValueThatWouldBreakTheElementIsEscaped) {
    struct {
        std::function<std::unique_ptr<bf::command>()> make;
        std::u16string text;
    } const cases[] = {
        {make<bf::command_replicate>([](auto& c) {
             c.vfs = u"local";
             // Written raw, this value would close src and open a second dst attribute holding
             // /etc.
             c.src = u"/home/x\" dst=\"/etc";
         }),
         u"<replicate vfs=\"local\" src=\"/home/x%22 dst%3D%22/etc\"/>"},
        {make<bf::command_dir>([](auto& c) { c.directory = u"\""; }), u"<dir directory=\"%22\"/>"},
        {make<bf::command_rule>([](auto& c) {
             c.name = u"Group1";
             c.meta_data = u"/a|/b\"c";
         }),
         u"<rule name=\"Group1\" meta.data=\"/a|/b%22c\"/>"},
        // "/>" would end the element even inside quotes: the engine would purge "/home/u/".
        {make<bf::command_purge_file>([](auto& c) { c.filename = u"/home/u/>notes"; }),
         u"<purge-file filename=\"/home/u/%3Enotes\"/>"},
    };
    // Each case builds a fresh command, so no state carries between cases.
    for (const auto& c : cases) EXPECT_EQ(c.make()->build_text(), c.text);
    // A NUL is refused before anything is written.
    bf::command_dir dir;
    // The explicit length of 4 is needed because the literal's embedded NUL would otherwise end
    // the string at "/a".
    dir.directory = std::u16string(u"/a\0b", 4);
    EXPECT_THROW((void)dir.build_text(), bf::invalid_command);
    // attribute_text is still empty after the throw, so the refused build leaves no partial
    // attributes behind.
    EXPECT_EQ(dir.attribute_text(), u"");
}

// A kind with an empty element name, used only to show that build_text refuses it.
class nameless_command final : public bf::command {
  public:
    nameless_command() : bf::command(u"", false) {}

  private:
    // exchange is the per-direction pass hook; reaching it here fails the test, so the empty name
    // must be refused before any pass runs.
    void exchange(bf::pass_direction) override { ADD_FAILURE() << "passes run without a name"; }
};

TEST(CommandText, EmptyElementNameIsInvalid) {
    nameless_command c;
    EXPECT_THROW((void)c.build_text(), bf::invalid_command);
}

// command_rule is a check-only kind: accept_reply still throws on an error element, but keeps
// neither reply_text nor fields, so name stays at the "<<undefined>>" marker.
TEST(AcceptReply, CheckOnlyKindChecksButKeepsNoReply) {
    bf::command_rule rule;
    rule.accept_reply(u"<rule name=\"Group1\" selBy=\"x\"/>");
    EXPECT_EQ(rule.reply_text(), u"");
    EXPECT_EQ(rule.name, u"<<undefined>>");
    EXPECT_THROW(rule.accept_reply(u"<error result=\"5101\" msg=\"busy\"/>"), bf::cdp_error);
}

TEST(AcceptReply, ErrorReplyLeavesFieldsAndReplyTextUntouched) {
    bf::command_dir dir;
    dir.directory = u"/pool";
    // Pre-sized to two entries, so a refused reply that cleared or refilled the list would show up
    // in the size.
    dir.files.resize(2);
    // The valid file element before the error does not save the reply; the whole reply is refused.
    EXPECT_THROW(dir.accept_reply(u"<file filename=\"a\"/><error result=\"3\" msg=\"m\"/>"),
                 bf::cdp_error);
    EXPECT_EQ(dir.reply_text(), u"");
    EXPECT_EQ(dir.files.size(), 2u);
    EXPECT_EQ(dir.directory, u"/pool");
}

TEST(AcceptReply, DirReplyFillsFieldsAndFiles) {
    bf::command_dir dir;
    dir.directory = u"/pool";
    const std::u16string reply =
        u"<dir directory=\"/pool/home\">"
        u"<file filename=\"a.txt\" kind=\"file\" owner=\"u\" date=\"d\" mtime=\"100\" "
        u"size=\"12\"/>"
        u"<file filename=\"sub dir\" kind=\"dir\"/></dir>";
    // The root element's attributes overwrite the fields, so directory becomes /pool/home although
    // /pool was set before.
    dir.accept_reply(reply);
    EXPECT_EQ(dir.reply_text(), reply);
    EXPECT_EQ(dir.directory, u"/pool/home");
    // Attributes missing from the reply leave text fields empty and numeric fields at -1, as the
    // second file's owner and size show.
    EXPECT_EQ(dir.restartAfter, u"");
    ASSERT_EQ(dir.files.size(), 2u);
    EXPECT_EQ(dir.files[0].filename, u"a.txt");
    EXPECT_EQ(dir.files[0].mtime, 100);
    EXPECT_EQ(dir.files[0].size, 12);
    EXPECT_EQ(dir.files[1].filename, u"sub dir");
    EXPECT_EQ(dir.files[1].owner, u"");
    EXPECT_EQ(dir.files[1].size, -1);

    // A second reply replaces the list rather than appending to it: a dir element with no file
    // children leaves it empty.
    dir.accept_reply(u"<dir directory=\"/pool/empty\"/>");
    EXPECT_TRUE(dir.files.empty());
}

// The re-login page raises cdp_html_page_error, which is separate from the error-element case; an
// empty reply is accepted and leaves fields unsupplied, text empty and numbers at -1.
TEST(AcceptReply, ReloginPageThrowsAndEmptyReplyLeavesFieldsUnsupplied) {
    bf::command_status status;
    EXPECT_THROW(status.accept_reply(u"<p>The connection to the Quorvex Engine, gui "
                                     u"needs to be re-established. </p>"),
                 bf::cdp_html_page_error);
    status.accept_reply(u"");
    EXPECT_EQ(status.LocalStatus, u"");
    EXPECT_EQ(status.BackupPercent, -1);
    EXPECT_EQ(status.BackupBytesInUse, -1);
}

// read_text does not look for a leading error element in the whole text, so the first line passes.
// Each replication-status element is still checked while it is cut out.
TEST(ReadText, SkipsTheWholeTextCheckButStillChecksListElements) {
    bf::command_tailfile tail;
    tail.read_text(
        u"<error result=\"1\" msg=\"old\" x=\"1\"/>\n"
        u"<replication-status when=\"t1\" lastStatus=\"ok\" id=\"7\" size=\"10\"/>\n"
        u"<replication-status when=\"t2\" lastStatus=\"failed\" priority=\"2\"/>\n");
    ASSERT_EQ(tail.replication_statuses.size(), 2u);
    // id is an unsigned field, hence 7u.
    EXPECT_EQ(tail.replication_statuses[0].id, 7u);
    EXPECT_EQ(tail.replication_statuses[1].lastStatus, u"failed");
    EXPECT_EQ(tail.replication_statuses[1].priority, 2);
    // path does not appear in the text, so it stays empty rather than undefined.
    EXPECT_EQ(tail.path, u"");

    EXPECT_THROW(tail.read_text(u"<replication-status when=\"t1\"/>"
                                u"<replication-status when=\"t2\" <error result=\"1\"/>"),
                 bf::cdp_error);
    // read_text does not roll back: the element cut before the bad one stays, and the unfinished
    // second one is dropped.
    ASSERT_EQ(tail.replication_statuses.size(), 1u);
    EXPECT_EQ(tail.replication_statuses[0].when, u"t1");
}

// Kinds with lists check a reply in the walk that cuts their elements; the verdict must be
// the reply check's, a refused reply must change nothing, and an accepted one must read as
// the same text read without the whole check.
struct accept_case {
    const char* name;
    std::u16string reply;
    // outcome is the verdict class that verdict_of reports; message is "result:msg" from the first
    // error element, and empty for the other verdicts.
    bf::testing::reply_verdict outcome;
    const char* message;
};

// Runs each reply through command_dir and command_get_database, passing it once as a named string
// and once as a temporary, so both ways of handing the text over are covered.
TEST(AcceptReply, ListKindsGiveTheReplyChecksVerdictAndReadAsReadText) {
    const std::u16string page =
        u"<p>The connection to the Quorvex Engine, gui needs to be re-established. </p>";
    using enum bf::testing::reply_verdict;
    // Per the cases: unclosed or cut elements still pass; the first error element decides; an
    // error element, even one inside an unclosed element, wins over the re-login page; a page cut
    // to 40 characters is not recognised; "<errors" and an "<error/>" with no attributes are not
    // errors.
    const accept_case cases[] = {
        {"files", u"<dir directory=\"/p\"><file filename=\"a\" size=\"1\"/><file filename=\"b\"/>",
         passed, ""},
        {"short enough to be copied when moved", u"<file ", passed, ""},
        {"empty", u"", passed, ""},
        {"error after elements", u"<file filename=\"a\"/><error result=\"3\" msg=\"m\"/>",
         error_element, "3:m"},
        {"error inside an element", u"<file filename=\"a\" <error result=\"4\" msg=\"x\"/>",
         error_element, "4:x"},
        {"first error counts", u"<error result=\"1\" msg=\"a\"/><error result=\"2\" msg=\"b\"/>",
         error_element, "1:a"},
        {"error wins over the page", page + u"<file filename=\"a\"/><error result=\"9\" msg=\"e\"",
         error_element, "9:e"},
        {"re-login page", page + u"<file filename=\"a\"/>", relogin_page, ""},
        {"page sentence cut short", page.substr(0, 40), passed, ""},
        {"not an error element", u"<errors result=\"1\"/><error/><file filename=\"a\"/>", passed, ""},
        {"database lists", u"<action name=\"A\"/><rule name=\"R\" meta.data=\"/x\"/><metric "
                           u"name=\"M\" curBytes=\"5\"/>", passed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool moved : {false, true}) {
            SCOPED_TRACE(moved ? "moved in" : "copied in");
            const auto accept = [&](bf::command& command) {
                if (moved) {
                    command.accept_reply(std::u16string(c.reply));
                } else {
                    command.accept_reply(c.reply);
                }
            };
            bf::command_dir dir;
            // Pre-filled lists make any change by a refused reply visible in their sizes.
            dir.files.resize(3);
            std::string message;
            // ASSERT stops this case when the verdict is wrong, so the message is only compared
            // for the right exception class.
            ASSERT_EQ(bf::testing::verdict_of([&] { accept(dir); }, message), c.outcome);
            EXPECT_EQ(message, c.message);
            bf::command_get_database db;
            db.actions.resize(2);
            ASSERT_EQ(bf::testing::verdict_of([&] { accept(db); }, message), c.outcome);
            // On refusal, reply_text must stay empty and both pre-filled lists must keep their
            // sizes.
            if (c.outcome != bf::testing::passed) {
                EXPECT_EQ(dir.reply_text(), u"");
                EXPECT_EQ(dir.files.size(), 3u);
                EXPECT_EQ(db.actions.size(), 2u);
                continue;
            }
            // On success, fresh objects that read the same text with read_text must end up with
            // the same lists and fields.
            bf::command_dir dir_read;
            dir_read.read_text(c.reply);
            ASSERT_EQ(dir.files.size(), dir_read.files.size());
            for (std::size_t i = 0; i < dir.files.size(); ++i) {
                EXPECT_EQ(dir.files[i].filename, dir_read.files[i].filename);
                EXPECT_EQ(dir.files[i].size, dir_read.files[i].size);
            }
            EXPECT_EQ(dir.directory, dir_read.directory);
            bf::command_get_database db_read;
            db_read.read_text(c.reply);
            ASSERT_EQ(db.actions.size(), db_read.actions.size());
            for (std::size_t i = 0; i < db.actions.size(); ++i)
                EXPECT_EQ(db.actions[i].name, db_read.actions[i].name);
            ASSERT_EQ(db.rules.size(), db_read.rules.size());
            for (std::size_t i = 0; i < db.rules.size(); ++i)
                EXPECT_EQ(db.rules[i].meta_data, db_read.rules[i].meta_data);
            ASSERT_EQ(db.metrics.size(), db_read.metrics.size());
            for (std::size_t i = 0; i < db.metrics.size(); ++i)
                EXPECT_EQ(db.metrics[i].curBytes, db_read.metrics[i].curBytes);
        }
    }
}

TEST(AcceptReply, ARefusedReplyLeavesNothingForTheNextRead) {
    bf::command_dir dir;
    const std::u16string refused = u"<file filename=\"old\"/><error result=\"3\" msg=\"m\"/>";
    // The refused text goes in as a temporary, so anything kept from it would have to come from
    // the moved buffer.
    EXPECT_THROW(dir.accept_reply(std::u16string(refused)), bf::cdp_error);
    // Of the same length, as a text in a reused buffer would be.
    std::u16string next = u"<file filename=\"new\"/><file filename=\"two\"/>";
    // The next text is padded with spaces to the refused text's length; only its own two elements
    // may be read, never "old".
    next.resize(refused.size(), u' ');
    dir.read_text(next);
    ASSERT_EQ(dir.files.size(), 2u);
    EXPECT_EQ(dir.files[0].filename, u"new");
    // Accepting the same buffer by move must give the same two files that read_text gave.
    dir.accept_reply(std::move(next));
    ASSERT_EQ(dir.files.size(), 2u);
    EXPECT_EQ(dir.files[1].filename, u"two");
}

TEST(AcceptReply, ResponseQueryAndThreadStatusReadTheirLists) {
    bf::command_response_query query;
    query.accept_reply(
        u"<response username=\"admin\"><prompt banner=\"b\" msg=\"encrypt key\" "
        u"NeedsUserName=\"0\" object=\"o\"/></response>");
    EXPECT_EQ(query.username, u"admin");
    // password is absent from the reply and stays empty, while the absent numeric forceAsk stays
    // -1.
    EXPECT_EQ(query.password, u"");
    ASSERT_EQ(query.prompts.size(), 1u);
    EXPECT_EQ(query.prompts[0].msg, u"encrypt key");
    EXPECT_EQ(query.prompts[0].NeedsUserName, 0);
    EXPECT_EQ(query.prompts[0].forceAsk, -1);

    bf::command_thread_status threads;
    threads.accept_reply(
        u"<thread-status-list><thread-status name=\"Local\" percent=\"50\"/>"
        u"<thread-status name=\"Remote\" npending=\"3\"/></thread-status-list>");
    ASSERT_EQ(threads.thread_statuses.size(), 2u);
    EXPECT_EQ(threads.thread_statuses[1].name, u"Remote");
    // npending is read only from the second element; the first has none, so the per-element values
    // do not leak between entries.
    EXPECT_EQ(threads.thread_statuses[1].npending, 3);
}

TEST(AcceptReply, GetDatabaseFillsTenListsByTag) {
    bf::command_get_database db;
    db.accept_reply(
        u"<database>"
        u"<rule name=\"Group1\" meta.data=\"/a|/b\" quota.limit=\"100\"/>"
        u"<config-set EncryptionMethod=\"2\" SUB-PRODUCT=\"p\"/>"
        u"<action name=\"Remote\" replicate.dst=\"srv\"/>"
        u"<action name=\"Local\"/>"
        u"<action-chain name=\"ac\" chain=\"Remote,Local\"/>"
        u"<retain name=\"default\" category1files=\"4\"/>"
        u"<rule-chain name=\"rc\" chain=\"Group1\"/>"
        u"<rule-bind name=\"Group1\" action=\"Remote\"/>"
        u"<ReplicationThread priority=\"1\" throttle.kbs=\"64\"/>"
        u"<metric name=\"ServerPool\" curBytes=\"9000000000\"/>"
        u"<metric name=\"LocalPoolMetric\" curBytes=\"1\"/>"
        u"<quicksets CDP=\"on\" exclusions=\"*.tmp\"/>"
        u"</database>");
    // Each child element goes to the list named by its tag, whatever order the elements have in
    // the reply; the ten lists checked are config_sets, actions, action_chains, retains, rules,
    // rule_chains, rule_binds, replication_threads, metrics and quicksets.
    ASSERT_EQ(db.config_sets.size(), 1u);
    EXPECT_EQ(db.config_sets[0].EncryptionMethod, 2);
    EXPECT_EQ(db.config_sets[0].SUB_PRODUCT, u"p");
    ASSERT_EQ(db.actions.size(), 2u);
    EXPECT_EQ(db.actions[0].replicate_dst, u"srv");
    EXPECT_EQ(db.actions[1].name, u"Local");
    ASSERT_EQ(db.action_chains.size(), 1u);
    EXPECT_EQ(db.action_chains[0].chain, u"Remote,Local");
    ASSERT_EQ(db.retains.size(), 1u);
    EXPECT_EQ(db.retains[0].category1files, 4);
    ASSERT_EQ(db.rules.size(), 1u);
    EXPECT_EQ(db.rules[0].meta_data, u"/a|/b");
    EXPECT_EQ(db.rules[0].quota_limit, 100);
    ASSERT_EQ(db.rule_chains.size(), 1u);
    EXPECT_EQ(db.rule_chains[0].name, u"rc");
    ASSERT_EQ(db.rule_binds.size(), 1u);
    EXPECT_EQ(db.rule_binds[0].action, u"Remote");
    ASSERT_EQ(db.replication_threads.size(), 1u);
    EXPECT_EQ(db.replication_threads[0].throttle_kbs, 64);
    ASSERT_EQ(db.metrics.size(), 2u);
    // 9000000000 is above 2^32, so metric curBytes must hold values wider than 32 bits here too.
    EXPECT_EQ(db.metrics[0].curBytes, 9000000000LL);
    ASSERT_EQ(db.quicksets.size(), 1u);
    EXPECT_EQ(db.quicksets[0].exclusions, u"*.tmp");
    // An attribute missing from a quicksets element leaves that text field empty.
    EXPECT_EQ(db.quicksets[0].scheduled, u"");
}

TEST(AcceptReply, GetDatabaseListErrorStopsInListOrder) {
    // Lists are read in their fixed order: config-set first, so a bad rule element leaves
    // the earlier lists filled and the later ones untouched.
    bf::command_get_database db;
    db.metrics.resize(3);
    // The rule element is unclosed and holds an error element, so reading the rule list throws
    // after config_sets has been filled and before metrics is reached.
    EXPECT_THROW(db.read_text(u"<config-set KVERSION=\"1\"/><rule name=\"r\" "
                              u"<error result=\"4\" msg=\"x\"/><metric name=\"m\"/>"),
                 bf::cdp_error);
    EXPECT_EQ(db.config_sets.size(), 1u);
    EXPECT_TRUE(db.rules.empty());
    EXPECT_EQ(db.metrics.size(), 3u);
}

}  // namespace
