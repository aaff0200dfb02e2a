#include "agent/deleted_files.h"

#include <gtest/gtest.h>

#include "agent/testing/stored_entry.h"

namespace {

const auto entry = agent_testing::stored_entry;

TEST(DeletedFiles, OnlyFilesWhoseNewestEntryIsADeletionRecord) {
    const std::vector<bf::parameters_file> entries = {
        entry(u"x.doc", 1),
        entry(u"y-FP5deleted", 5),
        entry(u"y.cdp-FP4", 4),  // a remote ".cdp" copy of y
        // Made again after its deletion: the newest entry is a copy.
        entry(u"remade", 20),
        entry(u"remade-FP10deleted", 10),
        entry(u"remade-FP5", 5),
        entry(u"w-FP8", 8),  // listed before its record: newest first all the same
        entry(u"w-FP9deleted", 9),
        entry(u"v-FP9deleted", 9),
        // The client file x.cdp, stored escaped, is deleted; the live x is not.
        entry(u"x", 30),
        entry(u"~~x.cd~70-FP3deleted", 3),
        entry(u"~~x.cd~70-FP2", 2),
    };
    const std::vector<deleted_file> deleted = deleted_files(entries);
    struct {
        std::u16string name;
        std::u16string copy;  // empty: none left
    } const expected[] = {
        {u"y", u"y.cdp-FP4"}, {u"w", u"w-FP8"}, {u"v", u""}, {u"x.cdp", u"~~x.cd~70-FP2"}};
    ASSERT_EQ(deleted.size(), std::size(expected));
    for (std::size_t i = 0; i < deleted.size(); ++i) {
        EXPECT_EQ(deleted[i].name, expected[i].name);
        EXPECT_EQ(deleted[i].copy ? deleted[i].copy->filename.str() : u"", expected[i].copy);
    }
    EXPECT_TRUE(deleted_files({}).empty());
}

}  // namespace
