#pragma once
// A test's local time zone; the previous one comes back when it ends.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace agent_testing {

class scoped_time_zone {
  public:
    explicit scoped_time_zone(const char* zone) {
        if (const char* tz = std::getenv("TZ")) previous_ = tz;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~scoped_time_zone() {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    scoped_time_zone(const scoped_time_zone&) = delete;
    scoped_time_zone& operator=(const scoped_time_zone&) = delete;

  private:
    std::optional<std::string> previous_;
};

}  // namespace agent_testing
