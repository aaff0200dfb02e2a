/*
 * Attaches an appender to the "Communicator" logger for as long as a log_capture lives and records
 * each event's level, message, location file and "signature" MDC entry. The constructor also
 * lowers the logger's threshold to all levels so nothing is filtered out. A mutex guards the list
 * because logging can come from any thread.
 */
#include "agent/engine/testing/log_capture.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

namespace bf::testing {

class log_capture::appender : public log4cxx::AppenderSkeleton {
  public:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
        captured_line line;
        line.level = event->getLevel()->toString();
        line.message = event->getMessage();
        line.file = event->getLocationInformation().getFileName();
        event->getMDC("signature", line.signature);
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    void close() override {}
    bool requiresLayout() const override { return false; }

    // Returns a copy taken under the lock, so callers read a snapshot while logging goes on.
    std::vector<captured_line> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<captured_line> lines_;
};

log_capture::log_capture() : appender_(std::make_shared<appender>()) {
    auto logger = log4cxx::Logger::getLogger("Communicator");
    logger->setLevel(log4cxx::Level::getAll());
    logger->addAppender(appender_);
}

log_capture::~log_capture() {
    log4cxx::Logger::getLogger("Communicator")->removeAppender(appender_);
}

std::vector<captured_line> log_capture::lines() const { return appender_->lines(); }

// Compares the level name exactly, for example "ERROR".
std::vector<std::string> log_capture::messages(const std::string& level) const {
    std::vector<std::string> out;
    for (const auto& line : lines()) {
        if (line.level == level) out.push_back(line.message);
    }
    return out;
}

}  // namespace bf::testing
