/*
 * Table-driven checks of pool path joining and reversal, stored-name classification, the textual
 * within-root test, version pruning counts and the order of a folder listing.
 */
#include "backupengine/pool_naming.h"

#include <gtest/gtest.h>

#include "backupengine/pool_listing.h"
#include "backupengine/retain_pruning.h"

namespace backupengine {
namespace {

// The cases cover extra slashes on the root, a client path without a leading slash, "/" as root,
// and "/" as client path.
TEST(PoolNaming, PoolPathJoinsWithExactlyOneSlash) {
    struct Case {
        const char* root;
        const char* client;
        const char* expected;
    } cases[] = {
        {"/pool", "/home/u/a.doc", "/pool/home/u/a.doc"},
        {"/pool/", "/home/u/a.doc", "/pool/home/u/a.doc"},
        {"/pool//", "/home/u", "/pool/home/u"},
        {"/pool", "home/u", "/pool/home/u"},
        {"/", "/home/u", "/home/u"},
        {"/pool", "/", "/pool"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pool_path(c.root, c.client), c.expected) << c.root << " + " << c.client;
        // The round trip is checked only for absolute client paths longer than "/" under a root
        // other than "/". For example, root "/pool/" with "/home/u/a.doc" reads back as
        // "/home/u/a.doc".
        if (std::string(c.client).size() > 1 && c.client[0] == '/' && std::string(c.root) != "/") {
            EXPECT_EQ(client_path_of(c.root, pool_path(c.root, c.client)), c.client);
        }
    }
    // "/poolside/a" shares the text prefix but not the slash boundary, and the root itself has no
    // client path.
    EXPECT_EQ(client_path_of("/pool", "/poolside/a"), "");
    EXPECT_EQ(client_path_of("/pool", "/pool"), "");
}

TEST(PoolNaming, StoredNamesAndTheClientNameTheyBelongTo) {
    EXPECT_EQ(version_name("a.doc", 200), "a.doc-FP200");
    EXPECT_EQ(deletion_record_name("a.doc", 500), "a.doc-FP500deleted");
    struct Case {
        const char* stored;
        const char* base;
        bool current;
        bool deletion;
    } cases[] = {
        {"a.doc", "a.doc", true, false},
        {"a.doc-FP200", "a.doc", false, false},
        // Client names never hold "-FP" in a pool: the first one is the engine's marker.
        {"x-FP100", "x", false, false},
        {"a.doc-FP500deleted", "a.doc", false, true},
        {"a-FP1-FP2", "a", false, false},
        {"deleted", "deleted", true, false},
        {"~~colb-~46P1600000000", "~~colb-~46P1600000000", true, false},
        {"~~colb-~46P1600000000-FP7", "~~colb-~46P1600000000", false, false},
        {".fpsrv-tmp-0123456789abcdef0123", ".fpsrv-tmp-0123456789abcdef0123", false, false},
        // Only the exact form of a temporary is one; a user's look-alike is a copy.
        {".fpsrv-tmp-0123", ".fpsrv-tmp-0123", true, false},
        {".fpsrv-pool", ".fpsrv-pool", false, false},
        {".fpsrv-name-0123456789abcdef", ".fpsrv-name-0123456789abcdef", false, false},
    };
    // Temporaries, the pool mark and name files keep their whole name as base, yet none counts as
    // a current copy. A "deleted" ending counts only after an "-FP".
    for (const auto& c : cases) {
        EXPECT_EQ(stored_base_of(c.stored), c.base) << c.stored;
        EXPECT_EQ(is_current_copy_name(c.stored), c.current) << c.stored;
        EXPECT_EQ(is_deletion_record(c.stored), c.deletion) << c.stored;
    }
    EXPECT_TRUE(is_temporary_name(temporary_name()));
    // Two calls in a row differ at least through the shared counter.
    EXPECT_NE(temporary_name(), temporary_name());
}

TEST(PoolNaming, IsWithinRefusesEscapesAndNeighbours) {
    struct Case {
        const char* path;
        bool inside;
    } cases[] = {
        {"/q/pool", true},
        {"/q/pool/", true},
        {"/q/pool/home/a", true},
        {"/q/poolside/a", false},
        {"/q/pool/../secret", false},
        {"/q/pool/./a", false},
        {"/q/pool/a/..", false},
        {"q/pool/a", false},
        {"", false},
        {"/etc/passwd", false},
        {"/q", false},
    };
    // The cases include neighbours by prefix, "." and ".." anywhere (even trailing), relative and
    // empty paths, and the root's parent.
    for (const auto& c : cases) EXPECT_EQ(is_within("/q/pool", c.path), c.inside) << c.path;
}

// The input is unsorted. Keep -1 (what kept_versions gives for "" or "7x") prunes nothing, and so
// does keep 4 or 10. Keep 2 prunes the two oldest, and keep 0 prunes all four, newest first.
TEST(RetainPruning, KeepsTheNewestVersions) {
    std::vector<stored_version> versions = {
        {"a-FP100", 100}, {"a-FP300", 300}, {"a-FP200", 200}, {"a-FP400", 400}};
    struct Case {
        int keep;
        std::vector<std::string> pruned;
    } cases[] = {
        {-1, {}},
        {4, {}},
        {10, {}},
        {2, {"a-FP200", "a-FP100"}},
        {0, {"a-FP400", "a-FP300", "a-FP200", "a-FP100"}},
    };
    for (const auto& c : cases) EXPECT_EQ(versions_to_prune(versions, c.keep), c.pruned) << c.keep;
    EXPECT_EQ(kept_versions("10"), 10);
    EXPECT_EQ(kept_versions(""), -1);
    EXPECT_EQ(kept_versions("7x"), -1);
}

// "sub" comes first only because map order puts "sub" before "y" and "z". Group y becomes
// 9deleted, 4, 2. The orphan record, the temporary and the pool mark are dropped silently, and
// only the non-UTF-8 name is reported as skipped.
TEST(PoolListing, DeletionRecordComesRightBeforeTheNewestRemainingCopy) {
    std::vector<pool_entry> entries = {
        {"z.doc", false, "u", 50, 5},    {"y-FP4", false, "u", 4, 10},
        {"y-FP2", false, "u", 2, 10},    {"y-FP9deleted", false, "u", 9, 0},
        {"sub", true, "u", 100, 0},      {"orphan-FP8deleted", false, "u", 8, 0},
        {"bad\xffname", false, "u", 1, 1}, {temporary_name(), false, "u", 1, 1},
        {".fpsrv-pool", false, "u", 1, 0},
    };
    std::vector<std::string> skipped;
    auto ordered = order_pool_entries(entries, &skipped);
    std::vector<std::string> names;
    for (const auto& e : ordered) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"sub", "y-FP9deleted", "y-FP4", "y-FP2", "z.doc"}));
    EXPECT_EQ(skipped, std::vector<std::string>{"bad\xffname"});
}

}  // namespace
}  // namespace backupengine
