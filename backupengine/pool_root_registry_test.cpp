#include "backupengine/pool_root_registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "backupengine/pool_naming.h"

namespace backupengine {
namespace {

namespace fs = std::filesystem;

// What one run of the engine recorded is what the next run checks against.
TEST(PoolRootRegistry, ARecordOutlivesTheRunThatMadeIt) {
    fs::path base = fs::temp_directory_path() / ("registry_" + temporary_name());
    fs::create_directories(base / "disk" / "pool");
    fs::create_directory_symlink(base / "disk" / "pool", base / "pool-link");
    fs::create_directories(base / "unmarked");
    std::string error;
    for (const char* root : {"pool-link", "kept-before"})
        ASSERT_TRUE(make_pool_root((base / root).string(), error)) << error;
    const std::string link = (base / "pool-link").string();
    const std::string kept = (base / "kept-before").string();
    const std::string unmarked = (base / "unmarked").string();
    {
        configuration_store catalogue(base / "catalogue.db");
        pool_root_registry first_run(catalogue);
        EXPECT_TRUE(first_run.accept(link));
        EXPECT_FALSE(first_run.accept((base / "nothing").string()));
    }
    configuration_store catalogue(base / "catalogue.db");
    pool_root_registry next_run(catalogue);
    EXPECT_EQ(next_run.check(link, "local"), pool_root_state::ready);
    // Only a marked folder is taken on without a record, and only once.
    EXPECT_EQ(next_run.check(kept, "remote"), pool_root_state::not_the_pool);
    EXPECT_TRUE(next_run.accept_if_unrecorded(kept));
    EXPECT_FALSE(next_run.accept_if_unrecorded(kept));
    EXPECT_EQ(next_run.check(kept, "remote"), pool_root_state::ready);
    EXPECT_FALSE(next_run.accept_if_unrecorded(unmarked));
    EXPECT_EQ(next_run.check(unmarked, "remote"), pool_root_state::not_the_pool);
    // The link made again is not the one accepted, though it leads to the same pool.
    fs::rename(base / "pool-link", base / "accepted-link");
    fs::create_directory_symlink(base / "disk" / "pool", base / "pool-link");
    EXPECT_EQ(next_run.check(link, "local"), pool_root_state::symbolic_link);
    // Accepted again as the folder itself, the earlier link is forgotten.
    fs::remove(base / "pool-link");
    fs::rename(base / "disk" / "pool", base / "pool-link");
    EXPECT_TRUE(next_run.accept(link));
    configuration_store reopened(base / "catalogue.db");
    pool_root_registry third_run(reopened);
    EXPECT_EQ(third_run.check(link, "local"), pool_root_state::ready);
    // So the link accepted first, put back, is a link the engine did not accept.
    fs::rename(base / "pool-link", base / "disk" / "pool");
    fs::rename(base / "accepted-link", base / "pool-link");
    EXPECT_EQ(third_run.check(link, "local"), pool_root_state::symbolic_link);
    fs::remove_all(base);
}

}  // namespace
}  // namespace backupengine
