#include <log4cxx/logger.h>
#include <log4cxx/xml/domconfigurator.h>

#include <filesystem>
#include <iostream>

#include "platform/process/process.h"
#include "tools/enginecmd/run.h"

int main(int argc, char** argv) {
    // The agent's logging set-up when there is one beside the program; else quiet.
    const std::filesystem::path config =
        std::filesystem::path(platform::process::program_folder()) / "log4cxx_communicator.xml";
    if (!std::filesystem::exists(config) ||
        log4cxx::xml::DOMConfigurator::configure(config.string()) !=
            log4cxx::spi::ConfigurationStatus::Configured) {
        log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    }
    return enginecmd::run(argc, argv, std::cout, std::cerr);
}
