/*
 * Tests how lists are split, which paths are covered by the backup items less the exclusions and
 * the never-protected folders, and which root is chosen as nearest for a path.
 */
#include "backupengine/protection_selection.h"

#include <gtest/gtest.h>

namespace backupengine {
namespace {

TEST(ProtectionSelection, SplitsListsLikeTheAgent) {
    EXPECT_EQ(split_items("|A||B|"), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(split_items("").empty());
}

TEST(ProtectionSelection, BackupItemsLessExclusionsAndEngineState) {
    // The relative item is dropped, /home/u/q/ loses its slash, and /home/u/q/engine stays
    // unprotected even though it lies under a root.
    protection_selection selection("/home/u/docs|/home/u/notes.txt|relative/ignored|/home/u/q/",
                                   "/home/u/docs/private|*.tmp|cache", {"/home/u/q/engine"});
    EXPECT_EQ(selection.roots(),
              (std::vector<std::string>{"/home/u/docs", "/home/u/notes.txt", "/home/u/q"}));
    struct Case {
        const char* path;
        bool covered;
    } cases[] = {
        {"/home/u/docs", true},
        {"/home/u/docs/a.doc", true},
        {"/home/u/docs/sub/b.doc", true},
        {"/home/u/docsx/a.doc", false},
        {"/home/u/notes.txt", true},
        {"/home/u/other.txt", false},
        {"/home/u/docs/private", false},
        {"/home/u/docs/private/secret.doc", false},
        {"/home/u/docs/a.tmp", false},
        {"/home/u/docs/x.tmp/inner.doc", false},
        {"/home/u/docs/cache/c.doc", false},
        {"/home/u/q/engine/pool-local/home/u/docs/a.doc", false},
        {"/home/u/q/other", true},
        {"relative/ignored/x", false},
    };
    // Cases include a prefix that is not a folder (docsx), a wildcard matching a folder above a
    // file (x.tmp), and a relative name matching a folder (cache).
    for (const auto& c : cases) EXPECT_EQ(selection.covers(c.path), c.covered) << c.path;
}

TEST(ProtectionSelection, AFileIsReadFromTheNearestProtectedItemAboveIt) {
    // The roots nest: /home/u/docs/work lies inside /home/u, so the longer one must win, while
    // /home/u/docs/workshop shares its prefix but not its folder.
    protection_selection selection("/home/u|/home/u/docs/work|/home/u/notes.txt", "", {});
    struct Case {
        const char* path;
        const char* root;
    } cases[] = {
        {"/home/u/a.txt", "/home/u"},
        {"/home/u/docs/a.txt", "/home/u"},
        {"/home/u/docs/work", "/home/u/docs/work"},
        {"/home/u/docs/work/sub/a.txt", "/home/u/docs/work"},
        {"/home/u/notes.txt", "/home/u/notes.txt"},
        {"/home/u/docs/workshop/a.txt", "/home/u"},
        {"/home/other/a.txt", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(selection.root_of(c.path), c.root) << c.path;
}

}  // namespace
}  // namespace backupengine
