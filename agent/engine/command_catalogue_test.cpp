// Every command kind in one table: its element, its keys in writing order (numbers
// marked with "#") and which executor it goes through.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/engine/commands.h"
#include "agent/engine/exceptions.h"
#include "agent/engine/executors.h"
#include "agent/engine/testing/scripted_engine_fixture.h"
#include "platform/text/text.h"

namespace bf {
namespace {

// One row per command kind. `name` labels failures, and `keys` lists the attribute keys in the
// order build_text must write them. `strict` must equal the kind's own `strict` for the
// error-reply test to pass. `make` and `execute` let the test loops drive every kind through the
// `command` base.
struct kind_entry {
    const char* name;
    std::u16string element;
    std::u16string keys;  // space-separated; "#" marks a number field
    bool strict;
    std::function<std::unique_ptr<command>()> make;
    std::function<void(command&, const engine_link_seams&)> execute;  // the kind's executor
};

// Captures Kind in both lambdas so that rows of different kinds share one type. `make`
// default-constructs a Kind, and `execute` picks the executor overload for that Kind by its static
// type.
template <class Kind>
kind_entry entry(const char* name, std::u16string element, std::u16string keys, bool strict) {
    return {name,
            std::move(element),
            std::move(keys),
            strict,
            [] { return std::make_unique<Kind>(); },
            [](command& cmd, const engine_link_seams& seams) {
                // The downcast holds only for a command made by this same row's `make`, which is
                // how both tests call it.
                execute(static_cast<Kind&>(cmd), seams);
            }};
}

// Built once, on the first call, as a function-local static. Element names repeat (synchronize,
// metric, thread-status, response and config-set each serve two kinds), so a row is told apart by
// its keys and strictness, not by its element. Key order must follow each kind's field table in
// commands.cpp, because the first test compares whole texts.
const std::vector<kind_entry>& catalogue() {
    static const std::vector<kind_entry> kinds = {
        entry<command_dir>("dir", u"dir", u"directory restartAfter", false),
        entry<command_replicate>("replicate", u"replicate", u"vfs src dst #priority restoring",
                                 false),
        entry<command_synchronize>("synchronize", u"synchronize", u"#wait", false),
        entry<command_synchronize_list>("synchronize_list", u"synchronize", u"list #wait", false),
        entry<command_metric_set>("metric_set", u"metric",
                                  u"name #startTime #curBytes #prevBytes", false),
        entry<command_metric_get>("metric_get", u"metric",
                                  u"name #startTime #curBytes #prevBytes", false),
        entry<command_rule>("rule", u"rule",
                            u"name meta.data selBy meta.when meta.part meta.select quota.name "
                            u"quota.condition #quota.limit #data.sizeOver #Stop",
                            false),
        entry<command_status>(
            "status", u"status",
            u"LocalStatus RemoteStatus VaultStatus BackupStatus BackupLast BackupSchedule "
            u"LocalPool ServerPool ServerPoolActive ServerPoolVersions #BackupBytesInUse "
            u"#BackupBytesPending #BackupPercent #LocalProtected #LocalPending #RemoteProtected "
            u"#RemotePending #VaultProtected #VaultPending",
            true),
        entry<command_tailfile>("tailfile", u"tailfile", u"path", false),
        entry<command_tray_config>("tray_config", u"tray-config",
                                   u"#disable-launch #hide-menu #hide-icon", false),
        entry<command_retain>("retain", u"retain",
                              u"name category1duration #category1files #category1gap", false),
        entry<command_thread_control>("thread_control", u"thread-status", u"command priority",
                                      false),
        entry<command_replication_thread>(
            "replication_thread", u"ReplicationThread",
            u"#priority #throttle.nsecs #throttle.kbs #skipFilesLargerThan "
            u"#preemptLowerPriorityThreads",
            false),
        entry<command_encryption_method>("encryption_method", u"config-set", u"EncryptionMethod",
                                         false),
        entry<command_pause>("pause", u"pause", u"#activate", false),
        entry<command_purge_file>("purge_file", u"purge-file", u"filename", false),
        entry<command_thread_status>("thread_status", u"thread-status", u"", true),
        entry<command_get_database>("get_database", u"get-database", u"", true),
        entry<command_action>(
            "action", u"action",
            u"name type when #onlyIfDirty #disabled replicate.src replicate.dst replicate.retain "
            u"#replicate.priority #replicate.gen #replicate.RAMBufferSize "
            u"#replicate.DiskBufferSize exec.exec exec.param log.filename log.param #log.pool "
            u"#log.waitIfFull #tabulation.maxEntries #worm.mask #enabled",
            false),
        entry<command_response_query>("response_query", u"response", u"username password", true),
        entry<command_response>("response", u"response", u"username password", false),
        entry<command_passwordfile>("passwordfile", u"passwordfile", u"username password idstr",
                                    false),
        entry<command_test_target>("test_target", u"test-target", u"target", true),
        entry<command_rule_bind>("rule_bind", u"rule-bind", u"name action", false),
        entry<command_config_set>(
            "config_set", u"config-set",
            u"#AUDIT-SIZE0 #AUDIT-SIZE1 #AUDIT-SIZE2 #targetBackupTime #ExternalCopyMinimum "
            u"#SubFileMinimum SUB-PRODUCT KVERSION sysprotect-remote-schedule sysprotect-target1 "
            u"sysprotect-target2 #CopyFileSecurityInfo #isDatabaseConfigured #RemoteWaitIfFull "
            u"#StealthMode #CompressionMethod #DataBaseLevel #EncryptionMethod",
            false),
    };
    return kinds;
}

struct key {
    std::u16string name;
    bool number;
};

// Splits on single spaces and turns a leading "#" into the number flag. For u"list #wait" it
// yields {list, text} and then {wait, number}, and it stops once start passes the size. An empty
// key string yields no keys. Each piece must be non-empty, because name.front() is read without a
// check.
std::vector<key> keys_of(const kind_entry& kind) {
    std::vector<key> keys;
    std::size_t start = 0;
    while (start < kind.keys.size()) {
        std::size_t end = kind.keys.find(u' ', start);
        if (end == std::u16string::npos) end = kind.keys.size();
        std::u16string name = kind.keys.substr(start, end - start);
        const bool number = name.front() == u'#';
        if (number) name.erase(0, 1);
        keys.push_back({std::move(name), number});
        start = end + 1;
    }
    return keys;
}

// "<element" + ` key="value"` for the chosen keys + "/>".
std::u16string element_text(const kind_entry& kind, const std::function<bool(const key&)>& chosen,
                            std::u16string_view value) {
    // The value goes in unescaped, so the result matches build_text only for values that need no
    // escaping, such as "7" and "". For synchronize_list with every key and "7" this gives
    // <synchronize list="7" wait="7"/>.
    std::u16string text = u"<" + kind.element;
    for (const key& k : keys_of(kind)) {
        if (chosen(k)) text += u" " + k.name + u"=\"" + std::u16string(value) + u"\"";
    }
    return text + u"/>";
}

// A fresh command defines no field, so it builds the bare element. After read_text of the full
// element, every field, text or number, holds 7, and building again must give back the same text,
// which checks each table's key names and order at once. The count of 25 matches the explicit
// instantiations in commands.cpp.
TEST(CommandCatalogue, EveryKindWritesAllItsKeysInTheirOrder) {
    ASSERT_EQ(catalogue().size(), 25u);
    for (const kind_entry& kind : catalogue()) {
        const auto every = [](const key&) { return true; };
        const std::u16string full = element_text(kind, every, u"7");
        auto cmd = kind.make();
        EXPECT_EQ(cmd->element_name(), kind.element) << kind.name;
        EXPECT_EQ(cmd->build_text(), u"<" + kind.element + u"/>") << kind.name;
        // read_text skips the whole-text check, so the read pass cuts the lists anew. The element
        // has no children, so every list stays empty.
        cmd->read_text(full);  // every field takes 7
        EXPECT_EQ(platform::text::utf16_to_utf8(cmd->build_text()),
                  platform::text::utf16_to_utf8(full))
            << kind.name;
    }
}

class CommandCatalogueExecution : public testing::scripted_engine_test {};

// Every kind runs against the same error reply. Only the strict kinds throw, with result and
// message joined as "17:refused", and each run posts exactly once. For synchronize_list the
// rebuilt text must be <synchronize list=""/>, which shows that the end of execution emptied unset
// texts and left numbers undefined.
TEST_F(CommandCatalogueExecution, AnErrorReplyThrowsExactlyForTheStrictKinds) {
    set_default_reply("<error result=\"17\" msg=\"refused\"/>");
    start_engine();
    // Running total of posts, compared with the fixture's request count after each kind.
    std::size_t posts = 0;
    for (const kind_entry& kind : catalogue()) {
        auto cmd = kind.make();
        bool thrown = false;
        try {
            kind.execute(*cmd, seams());
        } catch (const cdp_error& error) {
            thrown = true;
            EXPECT_STREQ(error.what(), "17:refused") << kind.name;
        }
        EXPECT_EQ(thrown, kind.strict) << kind.name;
        EXPECT_EQ(request_count(), ++posts) << kind.name;  // one post, no retry
        // However the execution ended, the texts nothing set are empty and the numbers
        // still undefined: building again writes every text as "" and no number.
        EXPECT_EQ(platform::text::utf16_to_utf8(cmd->build_text()),
                  platform::text::utf16_to_utf8(
                      element_text(kind, [](const key& k) { return !k.number; }, u"")))
            << kind.name;
    }
}

// Without start_engine nothing answers. The non-strict executor still returns normally and sends
// no request. It keeps the one text that was set, empties the unset texts and leaves the unset
// number at -1.
TEST_F(CommandCatalogueExecution, AnAbsentEngineLeavesUnsetTextsEmptyAndSetOnesAlone) {
    command_rule rule;  // check only; the engine never answers
    rule.name = u"Group1";
    EXPECT_NO_THROW(execute_command(rule, seams()));
    EXPECT_EQ(rule.name, u"Group1");
    EXPECT_EQ(rule.meta_data, u"");
    EXPECT_EQ(rule.quota_name, u"");
    EXPECT_EQ(rule.quota_limit, -1);
    EXPECT_EQ(request_count(), 0u);
}

}  // namespace
}  // namespace bf
