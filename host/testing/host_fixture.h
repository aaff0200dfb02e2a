#pragma once
// An installation in a temporary folder with the host, its libraries, the test plug-in
// (as TestProduct and Other) and the test pages; hosts started from it under the
// display the test runs in, with every call of the plug-in recorded.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace host::testing {

struct Call {
    std::string product, name;
    std::vector<std::string> args;
    std::string arg(std::size_t i) const { return i < args.size() ? args[i] : std::string(); }
};

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A copy of the installation in folder `name` below the test's root.
    std::filesystem::path make_installation(const std::string& name);

    // Starts the host of `install` (default: the first installation) with `args`.
    pid_t start(const std::vector<std::string>& args, std::filesystem::path install = {});
    // Runs the host (a second launch) and returns its exit code; -1 after 30 s.
    int run(const std::vector<std::string>& args, std::filesystem::path install = {});
    // Waits for the process to end; its exit code, or -1.
    int wait_exit(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(30));
    // Waits until the host is its installation's instance (it has loaded its GUI).
    bool wait_instance(pid_t pid);
    // Ends a host with SIGTERM and returns its exit code.
    int stop(pid_t pid);

    std::vector<Call> calls() const;
    // Waits until some recorded call satisfies `match`; the index of the first one.
    std::size_t wait_call(const std::function<bool(const Call&)>& match,
                          std::chrono::seconds limit = std::chrono::seconds(30));
    std::size_t wait_call(const std::string& name, const std::string& arg0 = {});
    // The same among the calls from index `from` on.
    std::size_t wait_call_from(std::size_t from, const std::function<bool(const Call&)>& match,
                               std::chrono::seconds limit = std::chrono::seconds(30));
    // Waits until the page (a path below the installation) has loaded and the plug-in
    // was told the command line after it.
    void wait_loaded(const std::string& page);
    // Runs JavaScript in the running host's page (through a forwarded command line and
    // the document object the plug-in holds) and returns its value as text. Write the
    // code without double quotes and with single spaces.
    std::string eval(const std::string& code);
    // Clicks the element with this id through the page.
    void click(const std::string& id);
    // The X window id of the visible window with exactly this title.
    std::string window_id(const std::string& title);
    // Output of a program run without a shell.
    static std::string output_of(const std::vector<std::string>& argv, int* exit_code = nullptr);

    std::filesystem::path root_, install_, record_;
    std::vector<pid_t> hosts_;
};

}  // namespace host::testing
