#include "platform/ipc/runtime_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/ipc/testing/private_folder_test.h"

namespace platform::ipc {
namespace {

using RuntimeFolderTest = testing::PrivateFolderTest;

// Without XDG_RUNTIME_DIR nothing of a shared folder such as /tmp is used: the folder is
// the user's own below the data root, and the log says where it is.
TEST_F(RuntimeFolderTest, WithoutXdgRuntimeDirTheFolderIsBelowTheDataRoot) {
    const auto home = root_ / "home";
    const auto log = root_ / "stderr.txt";
    // In a child: the notice comes once per process.
    const pid_t child = start_child([&] {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::umask(022);  // a data root made here is still the user's alone
        try {
            if (user_runtime_folder() != home / "run") return 1;
            if (user_runtime_folder() != home / "run") return 1;
        } catch (...) {
            return 2;
        }
        return 0;
    });
    ASSERT_EQ(wait_child(child), 0);
    struct stat st {};
    ASSERT_EQ(::lstat((home / "run").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ASSERT_EQ(::lstat(home.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::ifstream in(log);
    std::stringstream said;
    said << in.rdbuf();
    EXPECT_EQ(said.str(),
              "XDG_RUNTIME_DIR is not set: local sockets and shared objects are kept in " +
                  (home / "run").string() + "\n");
}

}  // namespace
}  // namespace platform::ipc
