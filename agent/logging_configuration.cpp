#include "agent/logging_configuration.h"

#include <log4cxx/level.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/xml/domconfigurator.h>

void configure_logging(const std::filesystem::path& file) noexcept {
    try {
        const auto status = log4cxx::xml::DOMConfigurator::configure(file.string());
        if (status == log4cxx::spi::ConfigurationStatus::Configured) return;
        auto repository = log4cxx::LogManager::getLoggerRepository();
        if (!repository->isConfigured()) {
            repository->getRootLogger()->setLevel(log4cxx::Level::getOff());
        }
    } catch (...) {
        // Logging is a diagnostic aid; the agent works without it.
    }
}
