// The engine reads nothing outside what the user chose.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "backupengine/engine_fixture.h"

namespace backupengine::testing {
namespace {

class ClientReading : public EngineProcess {
  protected:
    void rescan() { ASSERT_EQ(post("<synchronize wait=\"1\"/>"), ""); }

    // Every regular file in both pools, by path.
    std::vector<fs::path> pool_files() {
        std::vector<fs::path> files;
        for (const auto& pool : {local_pool_, remote_pool_})
            for (const auto& entry : fs::recursive_directory_iterator(pool))
                if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path());
        return files;
    }
};

// A folder in the selection is replaced by a link to a folder outside it after the
// scan queued its file and before the copy opens it.
TEST_F(ClientReading, AFolderSwappedForALinkNeverBringsOutsideFilesIn) {
    write_file(data_ / "sub" / "f.txt", "inside");
    write_file(home_ / "outside" / "f.txt", "OUTSIDE secret");
    write_file(home_ / "outside" / "only-outside.txt", "OUTSIDE only");
    // Links above a protected item are the user's choice.
    write_file(home_ / "real-parent" / "docs" / "d.txt", "docs");
    fs::create_directory_symlink(home_ / "real-parent", home_ / "parent-link");
    fs::path docs = home_ / "parent-link" / "docs";
    start_engine();
    enable_remote();
    ASSERT_EQ(post("<ReplicationThread priority=\"5\" throttle.kbs=\"0\"/>"), "");
    ASSERT_EQ(
        post("<rule name=\"Group1\" meta.data=\"" + data_.string() + "|" + docs.string() + "\"/>"),
        "");
    ASSERT_TRUE(eventually([&] {
        auto threads = elements(post("<thread-status/>"), "thread-status");
        return attribute(threads[0], "npending") == "2" && attribute(threads[3], "npending") == "0";
    }));
    fs::rename(data_ / "sub", home_ / "moved-sub");
    fs::create_directory_symlink(home_ / "outside", data_ / "sub");
    ASSERT_EQ(post("<ReplicationThread priority=\"5\" throttle.kbs=\"\"/>"), "");
    rescan();
    ASSERT_TRUE(eventually([&] {
        return read_file(stored(remote_pool_, docs / "d.txt")) == "docs" && nothing_pending();
    }));
    EXPECT_EQ(read_file(stored(local_pool_, docs / "d.txt")), "docs");
    auto files = pool_files();
    EXPECT_FALSE(files.empty());
    for (const auto& file : files) {
        EXPECT_EQ(read_file(file).rfind("OUTSIDE", 0), std::string::npos) << file;
        EXPECT_NE(file.filename(), "only-outside.txt") << file;
    }
}

}  // namespace
}  // namespace backupengine::testing
