#pragma once
// Runs a server program for a test: started with its arguments, ready once its
// socket answers, stopped with SIGTERM.
#include <filesystem>
#include <string>
#include <vector>

namespace platform::rpc::testing {

class server_process {
public:
    // Throws std::runtime_error when the program ends or its socket does not answer
    // within ten seconds.
    server_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& socket);
    ~server_process();
    server_process(const server_process&) = delete;
    server_process& operator=(const server_process&) = delete;

    // Sends SIGTERM and waits; returns the exit code (-1: ended by a signal).
    int stop();
    // Ends the program at once with SIGKILL, as a crash would.
    void kill();
    int pid() const { return pid_; }

private:
    int wait();
    int pid_ = -1;
};

// Whether a server answers on the socket (a connection is accepted).
bool answers(const std::filesystem::path& socket);

}  // namespace platform::rpc::testing
