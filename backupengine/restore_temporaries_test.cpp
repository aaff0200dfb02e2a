// A restore into a protected folder writes a temporary beside its destination; the
// engine's own temporary is not a user's file and never reaches a pool, while a
// user's file that happens to have such a name still does.
#include "backupengine/engine_fixture.h"

namespace backupengine {
namespace {

using namespace backupengine::testing;
namespace fs = std::filesystem;

class RestoreTemporaries : public EngineProcess {
  protected:
    // Every client name below `folder` the pool holds an entry for (versions and
    // deletion records included), recursively.
    std::vector<std::string> pool_names(const fs::path& pool, const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(stored(pool, folder), error);
             it != fs::recursive_directory_iterator(); it.increment(error))
            names.push_back(it->path().filename().string());
        return names;
    }
};

TEST_F(RestoreTemporaries, AnInPlaceRestoresTemporaryIsNeverProtected) {
    start_engine();
    enable_remote();
    protect(data_);
    // A user's file with exactly the form of an engine temporary is protected.
    const fs::path look_alike = data_ / (".fpsrv-tmp-" + std::string(24, '0'));
    write_file(look_alike, "mine");
    std::vector<fs::path> sources;
    for (int i = 0; i < 12; ++i) {
        sources.push_back(data_ / "src" / ("f" + std::to_string(i)));
        write_file(sources.back(), random_bytes(8 * 1024 * 1024, static_cast<unsigned>(i)), 1000000000 + i);
    }
    ASSERT_TRUE(eventually([&] { return nothing_pending(); }, 60s));
    // Restored into the protected folder under new names, many times over.
    // Walks of the protected folder run meanwhile, as a rescan would.
    for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < sources.size(); ++i) {
            ASSERT_EQ(post("<replicate vfs=\"copy\" src=\"" + stored(local_pool_, sources[i]) +
                           "\" dst=\"" + (data_ / "back" / ("r" + std::to_string(i))).string() +
                           "\" priority=\"9\"/>"),
                      "");
            ASSERT_EQ(post("<synchronize wait=\"0\"/>"), "");
        }
    ASSERT_TRUE(eventually([&] { return nothing_pending() && fs::exists(stored(remote_pool_, data_ / "back" / "r11")); }, 60s));
    ASSERT_TRUE(eventually([&] { return nothing_pending(); }, 60s));
    for (const fs::path& pool : {local_pool_, remote_pool_}) {
        std::size_t look_alikes = 0;
        for (const std::string& name : pool_names(pool, data_)) {
            if (name.find("fpsrv-tmp-") == std::string::npos) continue;
            EXPECT_EQ(name.rfind("~~.fpsrv-tmp-" + std::string(24, '0'), 0), 0u)
                << pool << " holds the engine's own temporary " << name;
            ++look_alikes;
        }
        EXPECT_GE(look_alikes, 1u) << "the user's look-alike file is not in " << pool;
    }
    EXPECT_EQ(post("<failed-items/>").find("fpsrv-tmp"), std::string::npos);
}

}  // namespace
}  // namespace backupengine
