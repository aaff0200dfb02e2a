/*
 * Checks destination_taken in a fresh temporary folder: a path that does not exist gives empty
 * text, and a file, a folder or a dangling link each give the "exists and is not replaced" text.
 */
#include "agent/free_destination.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/text/text.h"

namespace {

namespace fs = std::filesystem;

TEST(FreeDestination, AnythingThereIsInTheWay) {
    // The random suffix keeps separate runs from sharing a folder.
    const fs::path folder =
        fs::temp_directory_path() / ("free_destination_" + std::to_string(std::random_device{}()));
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "file") << "x";
    // "nowhere" is never created, so following this link finds nothing and only the link itself is
    // in the way.
    fs::create_symlink(folder / "nowhere", folder / "dangling");
    const auto taken = [&](const std::string& name) {
        return destination_taken(platform::text::utf8_to_utf16((folder / name).string()));
    };
    EXPECT_EQ(taken("missing"), "");
    // The parent is missing too, yet symlink_status still reports not_found, so the path counts as
    // free.
    EXPECT_EQ(taken("missing/deeper"), "");
    for (const char* name : {"file", "sub", "dangling"})
        EXPECT_EQ(taken(name), (folder / name).string() + " exists and is not replaced") << name;
    fs::remove_all(folder);
}

}  // namespace
