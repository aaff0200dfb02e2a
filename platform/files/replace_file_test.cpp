/*
 * Tests replace_file in a temporary folder holding a file named victim. Links to victim are
 * planted at the target, at the name "out.txt.part", or at both. Each case must leave victim's
 * text unchanged, put a regular file with the new text at the target, and leave no temporary file.
 * A last call into a missing folder must fail with an error set.
 */
#include "platform/files/replace_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace platform::files {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ReplaceFile, PlantedLinksAreReplacedNeverFollowed) {
    std::string pattern = (fs::temp_directory_path() / "replace_file_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path victim = folder / "victim";
    const struct {
        const char* what;
        std::vector<std::string> links;  // names beside the target that point at the victim
    } cases[] = {
        {"nothing planted", {}},
        {"a link at the path", {"out.txt"}},
        {"a link at the old temporary name", {"out.txt.part"}},
        {"both", {"out.txt", "out.txt.part"}},
    };
    for (const auto& c : cases) {
        // remove_all drops a link itself, not its target, so each case starts with only victim and
        // what that case plants.
        fs::remove_all(folder / "out.txt");
        fs::remove_all(folder / "out.txt.part");
        { std::ofstream(victim) << "precious"; }
        for (const auto& link : c.links) fs::create_symlink(victim, folder / link);
        std::error_code error;
        EXPECT_TRUE(replace_file(folder / "out.txt", "written", error))
            << c.what << ": " << error.message();
        EXPECT_EQ(read_file(victim), "precious") << c.what;
        EXPECT_FALSE(fs::is_symlink(folder / "out.txt")) << c.what;
        EXPECT_EQ(read_file(folder / "out.txt"), "written") << c.what;
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
        // A planted out.txt.part stays, because temporaries are named ".part-" plus a random
        // suffix. The expected count is victim, out.txt and that link, so the "both" case expects
        // 3 entries.
        const auto planted_part = std::count(c.links.begin(), c.links.end(), "out.txt.part");
        EXPECT_EQ(entries, 2u + static_cast<std::size_t>(planted_part))
            << c.what << ": a temporary file is left";
    }
    std::error_code error;
    // The temporary cannot be created in a folder that does not exist, so open fails and nothing
    // is renamed.
    EXPECT_FALSE(replace_file(folder / "missing" / "out.txt", "x", error));
    EXPECT_TRUE(error);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace platform::files
