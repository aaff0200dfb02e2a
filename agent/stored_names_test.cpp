/*
 * Checks the stored-name functions on hand-written cases and against the engine's own case table,
 * encoder and decoder, so that the agent and the engine agree on every stored name, malformed ones
 * included. A testing helper makes the entries for the group-key checks from a stored name and an
 * mtime.
 */
#include "agent/stored_names.h"

#include <gtest/gtest.h>

#include "agent/testing/stored_entry.h"

#include "backupengine/stored_name_cases.h"
#include "backupengine/stored_name_encoding.h"
#include "platform/text/text.h"

namespace {

using platform::text::utf8_to_utf16;

const auto entry = agent_testing::stored_entry;

TEST(StoredNames, VersionSuffixOnlyWithTheEntrysOwnMtime) {
    struct {
        std::u16string name;
        std::int64_t mtime;
        std::u16string expected;
    } cases[] = {
        {u"a.doc-FP200", 200, u"a.doc"},
        {u"x-FP100", 200, u"x-FP100"},  // another mtime: a group of its own
        {u"a.doc", 300, u"a.doc"},
        {u"a-FP-5", -5, u"a"},
        {u"a-FP20-FP200", 200, u"a-FP20"},  // the first occurrence of the whole pattern
        {u"a-FP2000", 200, u"a"},           // a prefix of the digits matches, as written
        {u"", 0, u""},
    };
    // Each name loses only the suffix built from its own mtime.
    for (const auto& c : cases) {
        EXPECT_EQ(strip_version_suffix(c.name, c.mtime), c.expected);
    }
}

TEST(StoredNames, MarkerCdpEndingAndDecoding) {
    EXPECT_EQ(cut_version_marker(u"y-FP5deleted"), u"y");
    EXPECT_EQ(cut_version_marker(u"a-FP1-FP2"), u"a");
    EXPECT_EQ(cut_version_marker(u"plain"), u"plain");

    EXPECT_EQ(strip_cdp_extension(u"x.cdp"), u"x");
    EXPECT_EQ(strip_cdp_extension(u"x.cdp.cdp"), u"x.cdp.cdp");
    EXPECT_EQ(strip_cdp_extension(u"x.cdpx"), u"x.cdpx");
    EXPECT_EQ(strip_cdp_extension(u".cdp"), u"");

    EXPECT_EQ(decode_name(u"caf\u00C3\u00A9"), u"caf\u00E9");
    // The pair values 0x80 and 0xBF, the two ends of the range, become 0xC0 and 0xFF.
    EXPECT_EQ(decode_name(u"\u00C3\u0080\u00C3\u00BF"), u"\u00C0\u00FF");
    EXPECT_EQ(decode_name(u"end\u00C3"), u"end\u00C3");  // a final U+00C3 stays
    EXPECT_EQ(decode_name(u"plain"), u"plain");
}

TEST(StoredNames, DeletionRecordsByOneRule) {
    EXPECT_TRUE(is_deletion_record(u"a.doc-FP5deleted"));
    // "deleted" stands at the start and there is no "-FP", so this is not a record.
    EXPECT_FALSE(is_deletion_record(u"deleted-items.txt"));
    EXPECT_FALSE(is_deletion_record(u"notes-deleted"));  // no "-FP": a live file
    // The marker is there, but "deleted" is not the ending.
    EXPECT_FALSE(is_deletion_record(u"a-FP5deleted.txt"));
}

TEST(StoredNames, RestoredNameOfADeletedFile) {
    EXPECT_EQ(cut_cdp_version(u"y.cdp-FP4"), u"y");
    EXPECT_EQ(cut_cdp_version(u"y-FP4"), u"y");
    // "abcdp" has no dot before "cdp", so nothing more is removed.
    EXPECT_EQ(cut_cdp_version(u"abcdp-FP4"), u"abcdp");
    EXPECT_EQ(cut_cdp_version(u"a.doc"), u"a.doc");
}

TEST(StoredNames, GroupKeysOfThePools) {
    // The "-FP" here is not followed by the entry's mtime 7, so both pools keep the name whole.
    EXPECT_EQ(local_group_key(entry(u"report-FP2024.doc", 7)), u"report-FP2024.doc");
    EXPECT_EQ(remote_group_key(entry(u"report-FP2024.doc", 7)), u"report-FP2024.doc");
    // A deletion record groups under the name before its marker, whatever digits follow.
    EXPECT_EQ(remote_group_key(entry(u"a.doc-FP9deleted", 9)), u"a.doc");
    EXPECT_EQ(remote_group_key(entry(u"a.doc-FP4", 4)), u"a.doc");
    EXPECT_EQ(remote_client_name(entry(u"a.doc.cdp", 4)), u"a.doc");
    // The version suffix "-FP4" goes first, then the ".cdp" ending.
    EXPECT_EQ(remote_client_name(entry(u"a.doc.cdp-FP4", 4)), u"a.doc");
    EXPECT_EQ(remote_client_name(entry(u"aa.doc", 4)), u"aa.doc");
}

// The same table as the engine's: the agent stores and reads back exactly what the engine
// does, including every malformed form.
TEST(StoredNames, TheAgentStoresAndReadsNamesAsTheEngineDoes) {
    // Each table case must round-trip both ways and match the engine's encoder and decoder
    // exactly.
    for (const auto& c : backupengine::testing::stored_name_cases()) {
        SCOPED_TRACE(c.client.substr(0, 40));
        const std::u16string client = utf8_to_utf16(c.client);
        const std::u16string stored = utf8_to_utf16(c.stored);
        EXPECT_EQ(encode_stored_name(client), stored);
        EXPECT_EQ(decode_stored_name(stored), client);
        EXPECT_EQ(encode_stored_name(client),
                  utf8_to_utf16(backupengine::encode_client_name(c.client)));
        EXPECT_EQ(decode_stored_name(utf8_to_utf16(backupengine::encode_client_name(c.client))),
                  client);
    }
    // Malformed forms (short escapes, lower-case or non-hex digits, a missing "~~" prefix) must
    // decode to whatever the engine's decoder gives.
    for (const char* odd :
         {"~~", "~~abc", "~~~7", "~~a~zz", "~~~46", "~~~7e", "~~x~", "~~~41", "~Lshort", "~plain",
          "~~a-~46P~", "~~~7E~", "~~colb-~46P1-FP5", "~~\xc3\xa9~7E"}) {
        EXPECT_EQ(decode_stored_name(utf8_to_utf16(odd)),
                  utf8_to_utf16(backupengine::decode_stored_name(odd)))
            << odd;
    }
    // The components "", "d", "a-FPb" and "x.cdp" are encoded one by one: the "F" becomes "~46"
    // and the final "p" becomes "~70".
    EXPECT_EQ(encode_client_path(u"/d/a-FPb/x.cdp"), u"/d/~~a-~46Pb/~~x.cd~70");
    // "/" splits into two empty components, which stay empty.
    EXPECT_EQ(encode_client_path(u"/"), u"/");
}

// Every entry of a table name, in either pool, goes back to that name and to no other.
TEST(StoredNames, EntriesOfEscapedNamesBelongToTheirClientNames) {
    for (const auto& c : backupengine::testing::stored_name_cases()) {
        SCOPED_TRACE(c.client.substr(0, 40));
        const std::u16string client = utf8_to_utf16(c.client);
        const std::u16string stored = utf8_to_utf16(c.stored);
        // Both the bare stored name and a version with the entry's own mtime must map back to the
        // client name under every key.
        for (const bf::parameters_file& e :
             {entry(stored, 1600000000), entry(stored + u"-FP1600000000", 1600000000)}) {
            EXPECT_EQ(local_group_key(e), client);
            EXPECT_EQ(remote_group_key(e), client);
            EXPECT_EQ(remote_client_name(e), client);
            EXPECT_TRUE(is_remote_entry_of(e, client));
            EXPECT_FALSE(is_deletion_record(e.filename));
        }
        // A deletion record with another time still groups under the client name.
        const bf::parameters_file record = entry(stored + u"-FP1600000009deleted", 1600000009);
        EXPECT_TRUE(is_deletion_record(record.filename));
        EXPECT_EQ(remote_group_key(record), client);
        EXPECT_EQ(restored_name(stored + u"-FP1600000000"), client);
    }
    // x and x.cdp keep apart; a ".cdp" copy listed by an engine still belongs to its file.
    EXPECT_FALSE(is_remote_entry_of(entry(u"~~x.cd~70", 1), u"x"));
    // The stored form of a real "x.cdp" decodes to "x.cdp", not "x", and a plain "x" is no entry
    // of "x.cdp".
    EXPECT_FALSE(is_remote_entry_of(entry(u"x", 1), u"x.cdp"));
    // An engine's ".cdp" copy belongs to the file without that ending.
    EXPECT_TRUE(is_remote_entry_of(entry(u"x.cdp", 1), u"x"));
    // Its group key "x.cdp" matches the name as it was listed.
    EXPECT_TRUE(is_remote_entry_of(entry(u"x.cdp-FP4", 4), u"x.cdp"));
    EXPECT_EQ(restored_name(u"y.cdp-FP4"), u"y");
}

}  // namespace
