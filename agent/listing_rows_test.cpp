/*
 * Checks the listing texts end to end. Entries are built as bf::parameters_file values, grouped by
 * group_versions with the local or remote group key, and then rendered, so each expected string
 * tests grouping, ordering, version numbering and escaping together. Each table case has a name
 * that is printed when its text differs.
 */
#include "agent/listing_rows.h"

#include <gtest/gtest.h>

#include "agent/stored_names.h"

namespace {

// Sets only the four fields that the rows print; every other field keeps its default.
bf::parameters_file entry(std::u16string name, std::u16string kind, std::int64_t size,
                          std::int64_t mtime) {
    bf::parameters_file e;
    e.filename = std::move(name);
    e.kind = std::move(kind);
    e.size = size;
    e.mtime = mtime;
    return e;
}

// The two helpers differ only in the group key and the renderer; in the local rows every number
// carries the L prefix.
std::u16string local_text(std::vector<bf::parameters_file> entries) {
    return local_listing_text(group_versions(std::move(entries), local_group_key));
}

std::u16string remote_text(std::vector<bf::parameters_file> entries) {
    return remote_listing_text(group_versions(std::move(entries), remote_group_key));
}

TEST(ListingRows, KindComparedWithDir) {
    EXPECT_EQ(kind_order(u"dir"), 0);
    EXPECT_EQ(kind_order(u"file"), 1);
    EXPECT_EQ(kind_order(u"deleted"), -1);
    EXPECT_EQ(kind_order(u"di"), -1);  // a prefix sorts first
    EXPECT_EQ(kind_order(u""), -1);
}

// Groups come out newest first by mtime, whatever the reply order: report.doc at 300 is version 0,
// the -FP200 entry is -1 and the -FP100 entry is -2. x-FP100 on its own, with mtime 200, is listed
// under its full name. With equal mtimes, b-FP7, which came first in the reply, stays the newest
// row.
TEST(ListingRows, LocalRowsPerGroupNewestFirst) {
    struct {
        const char* what;
        std::vector<bf::parameters_file> entries;
        std::u16string rows;
    } cases[] = {
        {"versions and a folder",
         {entry(u"a.doc", u"file", 2048, 300), entry(u"a.doc-FP200", u"file", 1024, 200),
          entry(u"sub", u"dir", 0, 100)},
         u"\"a.doc\",L1,L0,L2048,L300:\"*\",L1,L-1,L1024,L200:\"sub\",L0,L0,L0,L100:"},
        {"reply order does not matter",
         {entry(u"report.doc-FP100", u"file", 1, 100), entry(u"report.doc", u"file", 3, 300),
          entry(u"report.doc-FP200", u"file", 2, 200)},
         u"\"report.doc\",L1,L0,L3,L300:\"*\",L1,L-1,L2,L200:\"*\",L1,L-2,L1,L100:"},
        {"another mtime is no version",
         {entry(u"x-FP100", u"file", 5, 200)}, u"\"x-FP100\",L1,L0,L5,L200:"},
        {"equal mtimes keep reply order",
         {entry(u"b-FP7", u"file", 1, 7), entry(u"b", u"file", 2, 7)},
         u"\"b\",L1,L0,L1,L7:\"*\",L1,L-1,L2,L7:"},
        {"names that would break a row", {entry(u"a\"b:c%d", u"file", 1, 1)},
         u"\"a%22b%3Ac%25d\",L1,L0,L1,L1:"},
        {"empty folder", {}, u""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(local_text(c.entries), c.rows) << c.what;
    }
}

// A deletion record such as a.doc-FP500deleted opens its group with a made-up row for the file
// (version 1, size and mtime 0). The record itself then takes -1, and the older versions take -2
// and -3. Kind "deleted" compares as -1 with dir, and a name that only ends in "-deleted" stays a
// live file.
TEST(ListingRows, RemoteRowsWithDeletedFiles) {
    struct {
        const char* what;
        std::vector<bf::parameters_file> entries;
        std::u16string rows;
    } cases[] = {
        {"live file with a version",
         {entry(u"a.doc", u"file", 20, 300), entry(u"a.doc-FP200", u"file", 10, 200)},
         u"\"a.doc\",1,0,20,300:\"*\",1,-1,10,200:"},
        {"deleted file: its row first, the record -1",
         {entry(u"a.doc-FP500deleted", u"file", 0, 500), entry(u"a.doc-FP400", u"file", 10, 400),
          entry(u"a.doc-FP300", u"file", 9, 300)},
         u"\"a.doc\",1,1,0,0:\"*\",1,-1,0,500:\"*\",1,-2,10,400:\"*\",1,-3,9,300:"},
        {"kind deleted sorts before dir",
         {entry(u"y-FP5deleted", u"deleted", 0, 5)}, u"\"y\",-1,1,0,0:\"*\",-1,-1,0,5:"},
        {"a live name ending in deleted is no record",
         {entry(u"notes-deleted", u"file", 3, 30)}, u"\"notes-deleted\",1,0,3,30:"},
        {".cdp stays in remote names", {entry(u"a.doc.cdp", u"file", 3, 30)},
         u"\"a.doc.cdp\",1,0,3,30:"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(remote_text(c.entries), c.rows) << c.what;
    }
}

}  // namespace
