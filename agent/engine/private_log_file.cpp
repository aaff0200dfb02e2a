#include "agent/engine/private_log_file.h"

#include <log4cxx/logmanager.h>
#include <log4cxx/rolling/rollingfileappender.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace log4cxx::rolling {

class PrivateRollingFileAppender : public RollingFileAppender {
  public:
    DECLARE_LOG4CXX_OBJECT(PrivateRollingFileAppender)
    BEGIN_LOG4CXX_CAST_MAP()
    LOG4CXX_CAST_ENTRY(PrivateRollingFileAppender)
    LOG4CXX_CAST_ENTRY_CHAIN(RollingFileAppender)
    END_LOG4CXX_CAST_MAP()

  protected:
    // Called for every file the appender opens, the first and each after a rollover,
    // before anything is written to it.
    helpers::WriterPtr createWriter(helpers::OutputStreamPtr& os) override {
        std::error_code ignored;  // a log that stays readable is no reason to stop logging
        std::filesystem::permissions(
            getFile(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::perm_options::replace, ignored);
        return RollingFileAppender::createWriter(os);
    }
};

}  // namespace log4cxx::rolling

using log4cxx::rolling::PrivateRollingFileAppender;
IMPLEMENT_LOG4CXX_OBJECT(PrivateRollingFileAppender)

namespace bf::logging {

void register_private_log_file() { PrivateRollingFileAppender::registerClass(); }

void keep_configured_appenders() {
    // Never freed, on purpose; reachable from here until the process ends.
    static auto* kept = new std::vector<log4cxx::AppenderPtr>;
    static std::mutex lock;
    std::lock_guard guard(lock);
    const auto keep = [&](const log4cxx::LoggerPtr& logger) {
        for (const log4cxx::AppenderPtr& appender : logger->getAllAppenders()) {
            kept->push_back(appender);
        }
    };
    keep(log4cxx::Logger::getRootLogger());
    for (const log4cxx::LoggerPtr& logger : log4cxx::LogManager::getCurrentLoggers()) keep(logger);
}

}  // namespace bf::logging
