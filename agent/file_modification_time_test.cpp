/*
 * Checks that the result is the whole seconds of the last modification, not of the last access,
 * and that a missing file throws file_time_error with the text "Invalid File".
 */
#include "agent/file_modification_time.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>

#include "platform/text/text.h"

namespace {

namespace fs = std::filesystem;

TEST(FileModificationTime, SecondsOfTheLastWrite) {
    const fs::path folder = fs::path(::testing::TempDir()) / "file_modification_time";
    fs::create_directories(folder);
    const fs::path file = folder / "a b:c.doc";
    std::ofstream(file) << "x";
    // utimes takes the access time first and the modification time second; the 700000 microseconds
    // must be floored away to give 1224079500.
    const timeval times[2] = {{1'000'000'000, 0}, {1'224'079'500, 700'000}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);
    EXPECT_EQ(file_modification_time(platform::text::utf8_to_utf16(file.string())), 1'224'079'500);

    try {
        file_modification_time(platform::text::utf8_to_utf16((folder / "missing").string()));
        FAIL() << "no failure for a missing file";
    } catch (const file_time_error& e) {
        EXPECT_STREQ(e.what(), "Invalid File");
    }
    fs::remove_all(folder);
}

}  // namespace
