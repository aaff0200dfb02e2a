#pragma once
// Captures what is logged to "Communicator" while it lives.
#include <log4cxx/appenderskeleton.h>

#include <mutex>
#include <string>
#include <vector>

namespace bf::testing {

struct captured_line {
    std::string level;  // "INFO", "ERROR", ...
    std::string message;
    std::string file;       // the location's file name
    std::string signature;  // from the MDC
};

class log_capture {
  public:
    log_capture();
    ~log_capture();
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    std::vector<captured_line> lines() const;
    std::vector<std::string> messages(const std::string& level) const;

  private:
    class appender;
    std::shared_ptr<appender> appender_;
};

}  // namespace bf::testing
