#include "backupengine/pool_confinement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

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

// Copy workers create a pool's folders while other workers check paths below them: a
// folder that appears during a check is no dangling link.
TEST(PoolConfinement, AFolderMadeDuringTheCheckStaysInside) {
    fs::path base = fs::temp_directory_path() / ("confinement_" + temporary_name());
    fs::path pool = base / "pool";
    fs::create_directories(pool);
    const std::string real_pool = *resolved_path(pool.string());
    std::atomic<bool> done{false};
    std::atomic<int> round{0};
    std::thread maker([&] {
        for (int i = 0; i < 3000; ++i) {
            fs::create_directories(pool / std::to_string(i) / "a" / "b");
            round = i;
        }
        done = true;
    });
    int refused = 0;
    while (!done) {
        // The folders of the round being made, and of the next one.
        const int i = round;
        for (int next : {i, i + 1})
            if (!confined_to(real_pool, (pool / std::to_string(next) / "a" / "b" / "f").string()))
                ++refused;
    }
    maker.join();
    EXPECT_EQ(refused, 0);
    fs::remove_all(base);
}

}  // namespace
}  // namespace backupengine
