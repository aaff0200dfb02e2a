#include "agent/engine/communicator_log.h"

#include <log4cxx/mdc.h>
#include <log4cxx/spi/location/locationinfo.h>

namespace bf::logging {

log4cxx::LoggerPtr communicator_logger() { return log4cxx::Logger::getLogger("Communicator"); }

void write(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level, const char* file,
           const char* signature, int line, const std::string& message) {
    log4cxx::MDC signature_entry("signature", signature);
    // The message is UTF-8 already: no conversion through the locale's character set.
    logger->forcedLogLS(level, message, log4cxx::spi::LocationInfo(file, file, signature, line));
}

}  // namespace bf::logging
