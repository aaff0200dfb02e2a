#include <log4cxx/logger.h>
#include <log4cxx/xml/domconfigurator.h>

#include <filesystem>
#include <iostream>

#include "agent/engine/private_log_file.h"
#include "platform/files/private_folder.h"
#include "platform/process/process.h"
#include "platform/shell/shell.h"
#include "tools/enginecmd/run.h"

int main(int argc, char** argv) {
    // The agent's logging set-up when there is one beside the program; else quiet.
    const std::filesystem::path config =
        std::filesystem::path(platform::process::program_folder()) / "log4cxx_communicator.xml";
    bf::logging::register_private_log_file();  // the appender class the file names
    std::error_code ignored;                   // the log is the user's only, as the agent's is
    platform::files::make_private_folder(platform::shell::quorvex_home() / "logs", ignored);
    if (!std::filesystem::exists(config) ||
        log4cxx::xml::DOMConfigurator::configure(config.string()) !=
            log4cxx::spi::ConfigurationStatus::Configured) {
        log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    }
    bf::logging::keep_configured_appenders();
    return enginecmd::run(argc, argv, std::cout, std::cerr);
}
