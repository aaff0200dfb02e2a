#include "backupengine/client_tree_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "backupengine/pool_naming.h"

namespace backupengine {
namespace {

namespace fs = std::filesystem;

std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

class ClientTreeWalk : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() / ("client_tree_" + temporary_name());
        root_ = base_ / "root";
        fs::create_directories(root_ / "a" / "b");
        fs::create_directories(root_ / "skipped");
        fs::create_directories(root_ / "never");
        fs::create_directories(base_ / "outside" / "deeper");
        write(root_ / "top.txt");
        write(root_ / "a" / "f.txt");
        write(root_ / "a" / "b" / "g.txt");
        write(root_ / "skipped" / "s.txt");
        write(root_ / "never" / "n.txt");
        write(base_ / "outside" / "o.txt");
        write(base_ / "outside" / "deeper" / "d.txt");
        fs::create_directory_symlink(base_ / "outside", root_ / "folder-link");
        fs::create_symlink(base_ / "outside" / "o.txt", root_ / "file-link");
        struct stat never {};
        ::stat((root_ / "never").c_str(), &never);
        never_ = never;
    }
    void TearDown() override { fs::remove_all(base_); }

    static void write(const fs::path& path) { std::ofstream(path) << path.filename().string(); }

    // A visitor that records what it is shown.
    client_tree_visitor recorder() {
        client_tree_visitor visitor;
        visitor.covers = [this](const std::string& path) {
            return path != (root_ / "skipped").string();
        };
        visitor.never_walked = [this](const struct stat& folder) {
            return folder.st_dev == never_.st_dev && folder.st_ino == never_.st_ino;
        };
        visitor.listed = [this](const std::string& folder) { listed_.insert(folder); };
        visitor.file = [this](const std::string& path, const struct stat&) { files_.insert(path); };
        visitor.unreadable = [this](const std::string& folder, const client_failure& failure) {
            unreadable_.insert(folder + ": " + client_failure_reason(failure, "folder"));
        };
        return visitor;
    }

    std::string at(const std::string& relative) const { return (root_ / relative).string(); }

    fs::path base_, root_;
    struct stat never_ {};
    std::set<std::string> listed_, files_, unreadable_;
};

TEST_F(ClientTreeWalk, WalksTheProtectedTreeAndNeverALink) {
    walk_client_tree(root_.string(), root_.string(), recorder());
    EXPECT_EQ(files_, (std::set<std::string>{at("top.txt"), at("a/f.txt"), at("a/b/g.txt")}));
    EXPECT_EQ(listed_, (std::set<std::string>{root_.string(), at("a"), at("a/b")}));
    EXPECT_TRUE(unreadable_.empty());

    // A folder below the root is walked from the root down, the same way.
    files_.clear();
    walk_client_tree(root_.string(), at("a"), recorder());
    EXPECT_EQ(files_, (std::set<std::string>{at("a/f.txt"), at("a/b/g.txt")}));
    files_.clear();
    walk_client_tree(root_.string(), at("folder-link"), recorder());
    EXPECT_TRUE(files_.empty());
    EXPECT_TRUE(unreadable_.empty());
}

TEST_F(ClientTreeWalk, AFolderSwappedForALinkDuringTheWalkIsNotEntered) {
    auto visitor = recorder();
    auto record = visitor.listed;
    // The root is listed (a is a folder then); a becomes a link before it is opened.
    visitor.listed = [&](const std::string& folder) {
        record(folder);
        if (folder != root_.string()) return;
        fs::rename(root_ / "a", base_ / "moved-a");
        fs::create_directory_symlink(base_ / "outside", root_ / "a");
    };
    walk_client_tree(root_.string(), root_.string(), visitor);
    EXPECT_EQ(files_, (std::set<std::string>{at("top.txt")}));
    EXPECT_EQ(listed_, (std::set<std::string>{root_.string()}));
    // Gone is nothing to name.
    EXPECT_TRUE(unreadable_.empty());
}

TEST_F(ClientTreeWalk, AProtectedFolderThatIsALinkIsNamedNotWalked) {
    fs::path linked = base_ / "linked";
    fs::create_directory_symlink(root_, linked);
    walk_client_tree(linked.string(), linked.string(), recorder());
    EXPECT_TRUE(files_.empty());
    EXPECT_EQ(unreadable_, (std::set<std::string>{linked.string() +
                                                  ": the protected folder is a symbolic link"}));
}

TEST_F(ClientTreeWalk, ADeepTreeIsWalkedWithABoundedNumberOfDescriptors) {
    fs::path deep = root_;
    for (int level = 0; level < 200; ++level) deep /= "d";
    fs::create_directories(deep);
    write(deep / "bottom.txt");
    std::size_t before = open_descriptors();
    std::size_t most = 0;
    auto visitor = recorder();
    auto record = visitor.file;
    visitor.file = [&](const std::string& path, const struct stat& info) {
        record(path, info);
        most = std::max(most, open_descriptors());
    };
    walk_client_tree(root_.string(), root_.string(), visitor);
    EXPECT_TRUE(files_.count((deep / "bottom.txt").string()));
    EXPECT_LT(most, before + 100);
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace backupengine
