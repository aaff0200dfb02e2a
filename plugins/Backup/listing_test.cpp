/*
 * Tests the listing, event and protection-list parsers; describe flattens entries into one
 * comparable string of name, "/" for folders, "(deleted)" for deleted entries and each version as
 * version:size@mtime.
 */
#include "plugins/Backup/listing.h"

#include <gtest/gtest.h>

namespace backup {
namespace {

std::string describe(const std::vector<PoolEntry>& entries) {
    std::string out;
    for (const PoolEntry& e : entries) {
        out += e.name + (e.folder ? "/" : "") + (e.deleted ? "(deleted)" : "") + "[";
        for (const StoredVersion& v : e.versions)
            out += std::to_string(v.version) + ":" + std::to_string(v.size) + "@" + std::to_string(v.mtime) + " ";
        out += "]";
    }
    return out;
}

TEST(ParseListing, ReadsLocalAndRemoteRows) {
    // In the remote rows a first number of 1 marks a file and a positive version marks the deleted
    // file's own row, so "y" gets no version of its own and the "*" rows attach to it.
    const struct {
        std::string text, expected;
        bool complete;
    } cases[] = {
        {"", "", true},
        {"\"a.doc\",L1,L0,L2048,L300:\"*\",L1,L-1,L1024,L200:\"sub\",L0,L0,L0,L100:",
         "a.doc[0:2048@300 -1:1024@200 ]sub/[0:0@100 ]", true},
        // The remote pool: a deleted file's row, then its copies.
        {"\"y\",1,1,0,0:\"*\",1,-1,0,500:\"*\",1,-2,7,400:\"z\",1,0,3,9:",
         "y(deleted)[-1:0@500 -2:7@400 ]z[0:3@9 ]", true},
        // A name that holds the separator itself.
        {"\"odd\",name\",L1,L0,L5,L6:", "odd\",name[0:5@6 ]", true},
        // The rows' own escapes of '%', '"' and ':' are undone; nothing else is.
        {"\"a=b %22q%22 100%25 c%3Ad %3D\",L1,L0,L5,L6:", "a=b \"q\" 100% c:d %3D[0:5@6 ]", true},
        {"\"a\",L1,L0,L5,L6:garbage", "a[0:5@6 ]", false},
        {"\"a\",L1,L0,L5:", "", false},
    };
    for (const auto& c : cases) {
        // Starting from the opposite of the expected value proves that parse_listing writes the
        // flag each time.
        bool complete = !c.complete;
        EXPECT_EQ(describe(parse_listing(c.text, &complete)), c.expected) << c.text;
        EXPECT_EQ(complete, c.complete) << c.text;
    }
}

TEST(ParseEvents, ReadsQuotedQuadruplesNewestFirst) {
    // The trailing "\"bro" has no closing quote, so parsing stops after two events.
    const auto events = parse_events("\"Copy\",\"5\",\"/a/b c\",\"2026-12-12 10:00:00\";\"Unlink\",\"10\",\"/x\",\"t\";\"bro");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].action, "Copy");
    EXPECT_EQ(events[0].priority, "5");
    EXPECT_EQ(events[0].source, "/a/b c");
    EXPECT_EQ(events[0].when, "2026-12-12 10:00:00");
    EXPECT_EQ(events[1].action, "Unlink");
}

TEST(SplitList, DropsEmptyItems) {
    // The leading, doubled and trailing bars give empty items that are dropped, while the space
    // inside "/b c" is kept.
    EXPECT_EQ(split_list("|/a||/b c|"), (std::vector<std::string>{"/a", "/b c"}));
    EXPECT_TRUE(split_list("").empty());
}

}  // namespace
}  // namespace backup
