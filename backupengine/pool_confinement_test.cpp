#include "backupengine/pool_confinement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backupengine/pool_naming.h"

namespace backupengine {
namespace {

namespace fs = std::filesystem;

TEST(PoolConfinement, PathsStayInThePoolAfterLinksAreResolved) {
    fs::path base = fs::temp_directory_path() / ("confinement_" + temporary_name());
    fs::path pool = base / "pool";
    fs::create_directories(pool / "home" / "u");
    fs::create_directories(base / "outside");
    fs::create_directory_symlink(base / "outside", pool / "out-link");
    fs::create_directory_symlink(pool / "home", pool / "in-link");
    fs::create_directory_symlink(base / "not-yet", pool / "dangling");
    fs::create_directory_symlink(pool, base / "pool-link");
    std::string real_pool = *resolved_path(pool.string());
    struct Case {
        fs::path path;
        bool confined;
    } cases[] = {
        {pool, true},
        {pool / "home/u/a.doc", true},
        {pool / "home/u/new/deeper/a.doc", true},  // not there yet
        {pool / "in-link/u", true},                // a link that stays inside
        {base / "pool-link/home", true},           // the pool named through a link
        {pool / "out-link/a.doc", false},
        {pool / "out-link", false},
        {pool / "dangling/a.doc", false},
        {pool / "home/../../outside", false},
        {pool / "home/./u", false},
        {base / "poolx/a", false},
        {base / "outside", false},
        {"relative/a", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(confined_to(real_pool, c.path.string()), c.confined) << c.path;
    fs::remove_all(base);
}

}  // namespace
}  // namespace backupengine
