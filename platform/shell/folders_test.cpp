/*
 * Checks how quorvex_home and common_app_data derive their paths from QUORVEX_HOME and HOME, and
 * that neither call creates anything. The fixture points both variables at paths under a per-test
 * temporary folder that is never made. After each test it puts the original values back, or unsets
 * the variables if they were absent.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/shell/shell.h"

namespace platform::shell {
namespace {

// Every case runs with its own QUORVEX_HOME and HOME; the originals come back after.
class Folders : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_quorvex_home_ = get("QUORVEX_HOME");
        saved_home_ = get("HOME");
        // The random seed and the test name make the folder distinct per test and per run.
        temp_ =
            std::filesystem::temp_directory_path() /
            ("folders_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("QUORVEX_HOME", (temp_ / "qhome").c_str(), 1);
        setenv("HOME", (temp_ / "user").c_str(), 1);
    }
    void TearDown() override {
        restore("QUORVEX_HOME", saved_quorvex_home_);
        restore("HOME", saved_home_);
    }
    static std::optional<std::string> get(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

    std::filesystem::path temp_;
    std::optional<std::string> saved_quorvex_home_;
    std::optional<std::string> saved_home_;
};

TEST_F(Folders, HomeComesFromTheVariable) {
    EXPECT_EQ(quorvex_home(), temp_ / "qhome");
    EXPECT_EQ(common_app_data(), temp_ / "qhome" / "ProgramData");
    // The fixture never creates temp_, so its existence would mean the calls made folders.
    EXPECT_FALSE(std::filesystem::exists(temp_)) << "the folders must not be created";
}

TEST_F(Folders, UnsetOrEmptyVariableFallsBackToTheUsersShare) {
    for (bool empty : {false, true}) {
        if (empty) {
            setenv("QUORVEX_HOME", "", 1);
        } else {
            unsetenv("QUORVEX_HOME");
        }
        // Whether QUORVEX_HOME is unset or empty, the result must land under HOME, which the
        // fixture set to temp_/user.
        EXPECT_EQ(quorvex_home(), temp_ / "user" / ".local/share/quorvex") << "empty=" << empty;
        EXPECT_EQ(common_app_data(), temp_ / "user" / ".local/share/quorvex/ProgramData")
            << "empty=" << empty;
    }
}

// With both variables gone the result depends on the user database, so only its shape is checked.
TEST_F(Folders, WithoutHomeTheUserDatabaseGivesTheFolder) {
    unsetenv("QUORVEX_HOME");
    unsetenv("HOME");
    const auto home = quorvex_home();
    EXPECT_TRUE(home.is_absolute()) << home;
    EXPECT_EQ(home.filename(), "quorvex");
}

}  // namespace
}  // namespace platform::shell
