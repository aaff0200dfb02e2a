#include "agent/logging_configuration.h"

#include <log4cxx/level.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/xml/domconfigurator.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/shell/shell.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view home_variable = "${QUORVEX_HOME}";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// log4cxx would fill ${QUORVEX_HOME} from the environment, where it may be unset (the
// default data root): a copy of the file naming the resolved root is used instead, so
// that no log lands in "/logs".
fs::path with_resolved_home(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    std::string text = read.str();
    if (text.find(home_variable) == std::string::npos) return file;

    std::string home = platform::shell::quorvex_home().string();
    replace_all(home, "&", "&amp;");
    replace_all(home, "\"", "&quot;");
    replace_all(home, "<", "&lt;");
    replace_all(text, home_variable, home);
    const fs::path folder = platform::shell::quorvex_home() / "logs";
    fs::create_directories(folder);
    const fs::path copy = folder / "log4cxx_communicator.xml";
    const fs::path partial = folder / "log4cxx_communicator.xml.part";
    std::ofstream(partial, std::ios::binary | std::ios::trunc) << text;
    fs::rename(partial, copy);
    return copy;
}

}  // namespace

void configure_logging(const fs::path& file) noexcept {
    try {
        const auto status = log4cxx::xml::DOMConfigurator::configure(with_resolved_home(file).string());
        if (status == log4cxx::spi::ConfigurationStatus::Configured) return;
        auto repository = log4cxx::LogManager::getLoggerRepository();
        if (!repository->isConfigured()) {
            repository->getRootLogger()->setLevel(log4cxx::Level::getOff());
        }
    } catch (...) {
        // Logging is a diagnostic aid; the agent works without it.
    }
}
