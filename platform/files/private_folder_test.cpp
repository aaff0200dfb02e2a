/*
 * Tests the private folder functions under umask 022, in a temporary root whose mode is set to
 * 0755. A mode of 0700 can then only come from the functions, and the root shows what happens to a
 * folder that existed beforehand. TearDown restores the saved umask and removes the root.
 */
#include "platform/files/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::files::make_private_file;
using platform::files::make_private_folder;

class PrivateFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "private_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        // umask returns the previous mask, which is kept so TearDown can put it back.
        saved_umask_ = ::umask(022);  // the usual one, under which files come out 0644
    }
    void TearDown() override {
        ::umask(saved_umask_);
        fs::remove_all(root_);
    }
    static fs::perms mode(const fs::path& path) {
        // Keeps only the permission bits, so the result compares directly with plain perms values.
        return fs::status(path).permissions() & fs::perms::mask;
    }

    fs::path root_;
    mode_t saved_umask_ = 0;
};

TEST_F(PrivateFolderTest, CreatedFoldersAndTheFolderItselfAreTheUsersOnly) {
    const fs::path folder = root_ / "a" / "b";
    std::error_code error;
    ASSERT_TRUE(make_private_folder(folder, error)) << error.message();
    EXPECT_EQ(mode(root_ / "a"), fs::perms::owner_all);
    EXPECT_EQ(mode(folder), fs::perms::owner_all);
    // A folder above that existed is not the function's to change.
    EXPECT_NE(mode(root_), fs::perms::owner_all);

    // The mode is widened to 0777, so the second call must replace the mode of a folder that
    // already exists.
    fs::permissions(folder, fs::perms::all);
    ASSERT_TRUE(make_private_folder(folder, error)) << error.message();
    EXPECT_EQ(mode(folder), fs::perms::owner_all);
}

TEST_F(PrivateFolderTest, AFileInTheWayAndAFileMadePrivate) {
    const fs::path file = root_ / "file";
    std::ofstream(file) << "x";
    // The new file starts readable by group and others, so the later check shows that
    // make_private_file took those bits away.
    EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    std::error_code error;
    // A file at the folder path gets through the creation loop by way of EEXIST and is then
    // rejected by the directory check.
    EXPECT_FALSE(make_private_folder(file, error));
    // Creating a folder below a regular file fails in mkdir itself, with ENOTDIR.
    EXPECT_FALSE(make_private_folder(file / "below", error));
    ASSERT_TRUE(make_private_file(file, error)) << error.message();
    EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write);
    // For a file that does not exist, the mode change fails and nothing is created.
    EXPECT_FALSE(make_private_file(root_ / "missing", error));
}

}  // namespace
