#include "backupengine/client_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "backupengine/pool_naming.h"

namespace backupengine {
namespace {

namespace fs = std::filesystem;

// base/real-parent/root is the protected folder; base/outside is not protected.
class ClientFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() / ("client_files_" + temporary_name());
        root_ = base_ / "real-parent" / "root";
        fs::create_directories(root_ / "a");
        fs::create_directories(base_ / "outside");
        write(base_ / "outside" / "f.txt", "outside");
        write(root_ / "a" / "f.txt", "inside");
        write(root_ / "top.txt", "top");
        fs::create_directory_symlink(base_ / "outside", root_ / "a" / "link");
        fs::create_symlink(base_ / "outside" / "f.txt", root_ / "file-link");
        ::mkfifo((root_ / "fifo").c_str(), 0600);
        fs::create_directory_symlink(base_ / "real-parent", base_ / "parent-link");
        fs::create_directory_symlink(root_, base_ / "root-link");
    }
    void TearDown() override { fs::remove_all(base_); }

    static void write(const fs::path& path, const std::string& content) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }

    // The file's content, or "errno N" when it could not be opened.
    static std::string read(const std::string& root, const std::string& path) {
        struct stat info {};
        client_failure failure;
        int fd = open_client_file(root, path, info, failure);
        if (fd < 0) return "errno " + std::to_string(failure.error);
        std::string content(static_cast<std::size_t>(info.st_size), '\0');
        ssize_t n = ::read(fd, content.data(), content.size());
        ::close(fd);
        return n == info.st_size ? content : "short read";
    }

    static std::string error_text(int error) { return "errno " + std::to_string(error); }

    fs::path base_, root_;
};

TEST_F(ClientFiles, FilesAreReachedFromTheirProtectedItemWithoutFollowingLinks) {
    std::string root = root_.string();
    struct Case {
        std::string root, path, read;
        bool gone;
    } cases[] = {
        {root, root + "/a/f.txt", "inside", false},
        {root, root + "/top.txt", "top", false},
        // Links above the protected item are the user's choice.
        {(base_ / "parent-link/root").string(), (base_ / "parent-link/root/a/f.txt").string(),
         "inside", false},
        // A protected file is its own root.
        {root + "/top.txt", root + "/top.txt", "top", false},
        // A link on the way leads nowhere: what was there is gone.
        {root, root + "/a/link/f.txt", error_text(ENOTDIR), true},
        {root, root + "/top.txt/x", error_text(ENOTDIR), true},
        {root, root + "/missing/f.txt", error_text(ENOENT), true},
        {root, root + "/a/missing.txt", error_text(ENOENT), true},
        // A link or FIFO at the entry is passed over, never opened.
        {root, root + "/file-link", error_text(ELOOP), false},
        {root, root + "/fifo", error_text(EINVAL), false},
        // The protected folder or file itself a link.
        {(base_ / "root-link").string(), (base_ / "root-link/a/f.txt").string(), error_text(ELOOP),
         false},
        {root + "/file-link", root + "/file-link", error_text(ELOOP), false},
        // Nothing outside the protected item, however spelled.
        {root, root + "/a/../../../outside/f.txt", error_text(EINVAL), false},
        {root, root + "/./top.txt", error_text(EINVAL), false},
        {root, root + "//top.txt", error_text(EINVAL), false},
        {root, (base_ / "outside/f.txt").string(), error_text(EINVAL), false},
        {root, root + "x/f.txt", error_text(EINVAL), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(read(c.root, c.path), c.read);
        EXPECT_EQ(client_entry_gone(c.root, c.path), c.gone);
    }
}

TEST_F(ClientFiles, AFolderSwappedForALinkBetweenScanAndOpenLeadsNowhere) {
    std::string root = root_.string();
    std::string path = root + "/a/f.txt";
    // The scan sees a folder...
    struct stat info {};
    client_failure failure;
    ASSERT_TRUE(look_at_client_entry(root, root + "/a", info, failure));
    ASSERT_TRUE(S_ISDIR(info.st_mode));
    // ...which is replaced by a link to the outside before the copy opens the file.
    fs::rename(root_ / "a", base_ / "moved-a");
    fs::create_directory_symlink(base_ / "outside", root_ / "a");
    EXPECT_EQ(read(root, path), error_text(ENOTDIR));
    EXPECT_TRUE(client_entry_gone(root, path));
    client_failure folder_failure;
    EXPECT_LT(open_client_folder(root, root + "/a", folder_failure), 0);
    EXPECT_EQ(folder_failure.error, ENOTDIR);
    // A protected folder swapped for a link is told apart: it is not gone, it is a link.
    fs::rename(root_, base_ / "moved-root");
    fs::create_directory_symlink(base_ / "outside", root_);
    client_failure root_failure;
    EXPECT_LT(open_protected_folder(root, root_failure), 0);
    EXPECT_EQ(root_failure.error, ELOOP);
    EXPECT_EQ(client_failure_reason(root_failure, "folder"),
              "the protected folder is a symbolic link");
    EXPECT_EQ(read(root, root + "/f.txt"), error_text(ELOOP));
    EXPECT_FALSE(client_entry_gone(root, root + "/f.txt"));
}

TEST_F(ClientFiles, ReasonsArePlainWords) {
    struct Case {
        client_failure failure;
        const char* what;
        const char* reason;
    } cases[] = {
        {{EACCES, false}, "file", "permission denied: cannot read the file"},
        {{EACCES, true}, "file", "permission denied: cannot reach the file"},
        {{EACCES, false}, "folder", "permission denied: cannot read the folder"},
        {{ELOOP, false}, "file", "the protected file is a symbolic link"},
        {{ENAMETOOLONG, false}, "file", "the path of the file is too long"},
        {{EIO, false}, "file", "cannot read the file: Input/output error"},
    };
    for (const auto& c : cases) EXPECT_EQ(client_failure_reason(c.failure, c.what), c.reason);
}

}  // namespace
}  // namespace backupengine
