#pragma once
// A fresh QUORVEX_HOME in a temporary folder for one test; removed afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace platform::registry::testing {

class TempHome {
public:
    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-reg-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        point_at(root_);
    }
    ~TempHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // Points QUORVEX_HOME at `home` (a folder below root() is removed with it).
    static void point_at(const std::filesystem::path& home) {
        ::setenv("QUORVEX_HOME", home.c_str(), 1);
    }

private:
    std::filesystem::path root_;
};

// Gives each test of a suite its own home.
class TempHomeTest : public ::testing::Test {
protected:
    TempHome home_;
};

}  // namespace platform::registry::testing
