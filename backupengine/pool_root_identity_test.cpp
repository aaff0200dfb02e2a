/*
 * Checks that a pool root is reported ready only while it is still the folder, or the link, that
 * was recorded when the pool was made. Each case rebuilds the same tree under a temporary base,
 * makes and records the pool through the case's name, applies one change, and compares
 * examine_pool_root with the expected state. A case whose recorded flag is false is examined with
 * no record at all.
 */
#include "backupengine/pool_root_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "backupengine/pool_naming.h"

namespace backupengine {
namespace {

namespace fs = std::filesystem;

// A pool is made and recorded as it was named; then its place changes (or not).
TEST(PoolRootIdentity, APoolIsReadyOnlyWhileItIsTheFolderThatWasRecorded) {
    // Everything the test makes lies under this base, so removing it before each case and at the
    // end leaves nothing behind.
    fs::path base = fs::temp_directory_path() / ("pool_root_" + temporary_name());
    fs::path pool = base / "disk" / "pool";
    fs::path user = base / "user";
    struct Case {
        const char* what;
        fs::path root;  // as the pool is named
        std::function<void()> change;
        pool_root_state expected;
        // When false, the examination runs with no record, as for a root the engine never
        // recorded.
        bool recorded = true;
    } cases[] = {
        {"unchanged", pool, [] {}, pool_root_state::ready},
        {"named through a link the engine accepted", base / "pool-link", [] {},
         pool_root_state::ready},
        {"named through a link above it", base / "disk-link" / "pool", [] {},
         pool_root_state::ready},
        {"removed", pool, [&] { fs::remove_all(pool); }, pool_root_state::missing},
        {"its drive not mounted: an empty folder in its place", pool,
         [&] {
             // The real pool is moved aside rather than removed, so its inode stays taken and the
             // new empty folder cannot be given the same one.
             fs::rename(pool, base / "unmounted");
             fs::create_directory(pool);
         },
         pool_root_state::not_the_pool},
        {"replaced by a link to a user's folder", pool,
         [&] {
             fs::remove_all(pool);
             fs::create_directory_symlink(user, pool);
         },
         pool_root_state::symbolic_link},
        {"replaced by a link to itself moved", pool,
         [&] {
             fs::rename(pool, base / "moved");
             fs::create_directory_symlink(base / "moved", pool);
         },
         pool_root_state::symbolic_link},
        // (What is replaced is kept aside: a file system may give a new file the
        // inode number of one just removed.)
        {"replaced by a marked copy", pool,
         [&] {
             fs::rename(pool, base / "original");
             std::string error;
             // The new folder carries a fresh mark, so only its identity differs from the record,
             // not its mark.
             ASSERT_TRUE(make_pool_root(pool.string(), error)) << error;
         },
         pool_root_state::not_the_pool},
        {"its mark removed", pool, [&] { fs::remove(pool / ".fpsrv-pool"); },
         pool_root_state::not_the_pool},
        {"a file in its place", pool,
         [&] {
             fs::remove_all(pool);
             std::ofstream(pool) << "a file";
         },
         pool_root_state::not_the_pool},
        {"the accepted link made again", base / "pool-link",
         [&] {
             fs::rename(base / "pool-link", base / "original-link");
             fs::create_directory_symlink(pool, base / "pool-link");
         },
         pool_root_state::symbolic_link},
        {"the accepted link leading nowhere now", base / "pool-link",
         [&] { fs::rename(pool, base / "unmounted"); }, pool_root_state::missing},
        {"never recorded", pool, [] {}, pool_root_state::not_the_pool, false},
    };
    // Each case starts from one tree: the pool, a user's folder holding a file, a link straight to
    // the pool, and a link to the folder above the pool.
    for (const auto& c : cases) {
        fs::remove_all(base);
        fs::create_directories(user);
        fs::create_directories(pool);
        std::ofstream(user / "notes.txt") << "the user's";
        fs::create_directory_symlink(pool, base / "pool-link");
        fs::create_directory_symlink(base / "disk", base / "disk-link");
        std::string error;
        ASSERT_TRUE(make_pool_root(c.root.string(), error)) << c.what << ": " << error;
        auto record = record_of_pool_root(c.root.string());
        ASSERT_TRUE(record) << c.what;
        // Only a root that is itself a link records the link's identity; a link higher up, as in
        // disk-link/pool, records none.
        EXPECT_EQ(record->link.has_value(), c.root == base / "pool-link") << c.what;
        c.change();
        // The failure message always examines with the record, so it shows what the recorded root
        // would give.
        EXPECT_EQ(examine_pool_root(c.root.string(), c.recorded ? &*record : nullptr), c.expected)
            << c.what << ": " << pool_root_state_text(examine_pool_root(c.root.string(), &*record));
    }
    // A path where nothing exists yields no record.
    EXPECT_FALSE(record_of_pool_root((base / "nothing").string()));
    fs::remove_all(base);
}

}  // namespace
}  // namespace backupengine
