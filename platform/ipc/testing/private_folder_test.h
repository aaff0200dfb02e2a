#pragma once
// A test with a QUORVEX_HOME and a private runtime folder of its own, removed afterwards,
// and helpers to run part of a test in a child process.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/ipc/runtime_folder.h"

namespace platform::ipc::testing {

class PrivateFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-ipc-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ::setenv("QUORVEX_HOME", (root_ / "home").c_str(), 1);
        folder_ = root_ / "run";
        ensure_private_folder(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Runs `body` in a child process that exits with what it returns.
    static pid_t start_child(const std::function<int()>& body) {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(body());
        return pid;
    }
    // The child's exit code, or -1 when it did not exit normally.
    static int wait_child(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path root_, folder_;
};

}  // namespace platform::ipc::testing
