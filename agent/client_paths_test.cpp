/*
 * Checks the path helpers against tables of inputs and expected outputs. Each path is split both
 * as a file and as a directory. pool_path is checked for one-slash joining, stored-form encoding
 * and refusal of bad roots and climbing paths, and join_path for slash trimming.
 */
#include "agent/client_paths.h"

#include <gtest/gtest.h>

#include "agent/engine/exceptions.h"

namespace {

TEST(ClientPaths, SplitFileAndDirectoryPaths) {
    struct {
        std::u16string path;
        std::u16string folder, name;         // split_file_path
        std::u16string parent, child;        // split_directory_path
    } cases[] = {
        {u"/data/reports/a.doc", u"/data/reports/", u"a.doc", u"/data/reports/", u"a.doc"},
        {u"/data/sub/", u"/data/sub/", u"", u"/data/", u"sub"},
        {u"a.doc", u"", u"a.doc", u"", u"a.doc"},
        {u"/", u"/", u"", u"", u""},
        {u"/data/a\\b", u"/data/", u"a\\b", u"/data/", u"a\\b"},  // "\" is part of a name
    };
    // For "/data/sub/" the file split gives an empty name, while the directory split drops the
    // slash and gives "sub"; "/" leaves both directory parts empty.
    for (const auto& c : cases) {
        const path_parts file = split_file_path(c.path);
        EXPECT_EQ(file.folder, c.folder);
        EXPECT_EQ(file.name, c.name);
        const path_parts dir = split_directory_path(c.path);
        EXPECT_EQ(dir.folder, c.parent);
        EXPECT_EQ(dir.name, c.child);
    }
}

TEST(ClientPaths, PoolPathJoinsWithOneSlashAndKeepsColons) {
    EXPECT_EQ(pool_path(u"/pool", u"/data"), u"/pool/data");
    EXPECT_EQ(pool_path(u"/pool/", u"/data"), u"/pool/data");
    // A colon is kept as it is, and a client path with or without a leading slash lands at the
    // same place.
    EXPECT_EQ(pool_path(u"/pool", u"data/a:b"), u"/pool/data/a:b");
    EXPECT_EQ(pool_path(u"/pool", u"/data/a:b"), u"/pool/data/a:b");
    // The dots lie inside the component "x..y", which is not "..", so it is not refused.
    EXPECT_EQ(pool_path(u"/pool", u"/data/x..y"), u"/pool/data/x..y");
    // Every component in its stored form, folders too.
    EXPECT_EQ(pool_path(u"/pool", u"/data/old-FP1/colb-FP16"),
              u"/pool/data/~~old-~46P1/~~colb-~46P16");
}

TEST(ClientPaths, PoolPathRefusesWhatWouldLeaveThePool) {
    // Roots made only of slashes, the empty root included, are refused.
    for (std::u16string_view root : {u"", u"/", u"//"}) {
        EXPECT_THROW(pool_path(root, u"/data/a.doc"), bf::cdp_error);
    }
    // A ".." component is refused at the start, in the middle and at the end of the path.
    for (std::u16string_view path : {u"/data/../../etc/passwd", u"..", u"/a/.."}) {
        EXPECT_THROW(pool_path(u"/pool", path), bf::cdp_error);
    }
}

TEST(ClientPaths, JoinPath) {
    EXPECT_EQ(join_path(u"/d", u"n"), u"/d/n");
    // Trailing slashes of the folder and leading slashes of the name are both stripped before the
    // one "/" is put in.
    EXPECT_EQ(join_path(u"/d/", u"n"), u"/d/n");
    EXPECT_EQ(join_path(u"/d/", u"/n"), u"/d/n");
}

}  // namespace
