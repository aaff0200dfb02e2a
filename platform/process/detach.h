#pragma once
// Background services: started from a command that returns once the service has said
// whether it started, as a service manager would wait for it.
#include <filesystem>
#include <functional>
#include <string>

namespace platform::process {

// The service's side of the wait: says once how its start went.
class start_report {
  public:
    explicit start_report(int fd = -1) : fd_(fd) {}
    start_report(const start_report&) = delete;
    start_report& operator=(const start_report&) = delete;
    ~start_report();

    // Whether a launching command waits for this report (the service runs detached).
    bool detached() const { return fd_ >= 0; }
    // 0: started. Any other code is the launching command's exit status, with why.
    // Later calls do nothing.
    void send(int code, const std::string& message);
    // When detached: standard error appends to `log_file` (created 0600) from now on.
    void log_to(const std::filesystem::path& log_file);

  private:
    int fd_;
};

// Runs `service` in a child process that leads a session of its own, in the root
// folder, with standard input and output on /dev/null; the child exits with what
// `service` returns. The caller waits for the start report and returns its code (0
// when started); a failed start's message is printed to standard error after "name: ".
// A child that ends without a report gives 1.
int run_detached(const std::string& name, const std::function<int(start_report&)>& service);

}  // namespace platform::process
