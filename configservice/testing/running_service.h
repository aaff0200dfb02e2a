#pragma once
// A configuration service for one test: its own runtime folder and QUORVEX_HOME in a
// temporary folder (set in this process's environment, so clients find the socket),
// serving the installation `root`.
#include <filesystem>
#include <memory>

#include "platform/rpc/testing/server_process.h"

namespace configservice::testing {

class running_service {
public:
    explicit running_service(const std::filesystem::path& root);
    ~running_service();
    running_service(const running_service&) = delete;
    running_service& operator=(const running_service&) = delete;

    // Ends the service with SIGTERM and checks that it ended well.
    void stop();
    // Ends it at once with SIGKILL, as a crash would.
    void kill();
    void start();
    // Stops a service that detached itself on this socket (found as the holder of
    // the socket's lock).
    void kill_detached();
    // The running service's process id, -1 when none runs.
    int pid() const { return process_ ? process_->pid() : -1; }
    const std::filesystem::path& socket() const { return socket_; }
    const std::filesystem::path& home() const { return home_; }
    static std::filesystem::path program();

private:
    std::filesystem::path folder_, home_, root_, socket_;
    std::unique_ptr<platform::rpc::testing::server_process> process_;
};

}  // namespace configservice::testing
