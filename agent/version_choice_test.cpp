/*
 * Checks entry_for_version on hand-built groups already ordered newest first, through chosen,
 * which prints "(none)" for a null result, in both local and remote numbering.
 */
#include "agent/version_choice.h"

#include <gtest/gtest.h>

#include "agent/testing/stored_entry.h"

#include <climits>

#include "agent/stored_names.h"

namespace {

const auto entry = agent_testing::stored_entry;

std::u16string chosen(const version_group& group, int version, bool remote, whole_file positive) {
    const bf::parameters_file* e = entry_for_version(group, version, remote, positive);
    return e ? e->filename.str() : u"(none)";
}

TEST(VersionChoice, LiveGroupCountsFromZero) {
    // With no deletion record, local and remote number alike: 0 is the newest entry and any
    // positive number also gives the newest entry.
    version_group group = {entry(u"a.doc", 300), entry(u"a.doc-FP200", 200),
                           entry(u"a.doc-FP100", 100)};
    for (bool remote : {false, true}) {
        EXPECT_EQ(chosen(group, 0, remote, whole_file::newest_copy), u"a.doc");
        EXPECT_EQ(chosen(group, -1, remote, whole_file::newest_copy), u"a.doc-FP200");
        EXPECT_EQ(chosen(group, -2, remote, whole_file::newest_entry), u"a.doc-FP100");
        EXPECT_EQ(chosen(group, -3, remote, whole_file::newest_copy), u"(none)");
        EXPECT_EQ(chosen(group, 5, remote, whole_file::newest_copy), u"a.doc");
        // INT_MIN negated in 64 bits is a position past the end, so the result is null rather than
        // an overflow.
        EXPECT_EQ(chosen(group, INT_MIN, remote, whole_file::newest_copy), u"(none)");
    }
    // An empty group gives null both for 0 and for a positive number.
    EXPECT_EQ(chosen({}, 0, true, whole_file::newest_copy), u"(none)");
    EXPECT_EQ(chosen({}, 1, true, whole_file::newest_entry), u"(none)");
}

TEST(VersionChoice, DeletedGroupNumbersAsTheListing) {
    // The newest entry is a deletion record, so in remote numbering it is -1 and the two copies
    // are -2 and -3.
    version_group group = {entry(u"a.doc-FP500deleted", 500), entry(u"a.doc-FP400", 400),
                           entry(u"a.doc-FP300", 300)};
    struct {
        int version;
        whole_file positive;
        std::u16string expected;
    } cases[] = {
        {-1, whole_file::newest_copy, u"a.doc-FP500deleted"},
        {-2, whole_file::newest_copy, u"a.doc-FP400"},
        {-3, whole_file::newest_entry, u"a.doc-FP300"},
        {-4, whole_file::newest_copy, u"(none)"},
        {0, whole_file::newest_entry, u"(none)"},      // the listing gives no 0 here
        {0, whole_file::newest_copy, u"a.doc-FP400"},  // restoring the newest: the last copy
        {1, whole_file::newest_copy, u"a.doc-FP400"},
        {1, whole_file::newest_entry, u"a.doc-FP500deleted"},
    };
    // Every case here uses the remote numbering, where deletion_aware is true.
    for (const auto& c : cases) {
        EXPECT_EQ(chosen(group, c.version, true, c.positive), c.expected) << c.version;
    }
    // The local pool has no deletion records: there the same names count from 0.
    EXPECT_EQ(chosen(group, 0, false, whole_file::newest_copy), u"a.doc-FP500deleted");
    // Only records: nothing to restore as the whole file.
    EXPECT_EQ(chosen({entry(u"b-FP1deleted", 1)}, 1, true, whole_file::newest_copy), u"(none)");
}

}  // namespace
