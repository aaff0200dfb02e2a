#include "agent/logging_configuration.h"

#include <log4cxx/level.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/xml/domconfigurator.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "agent/engine/private_log_file.h"
#include "platform/files/private_folder.h"
#include "platform/shell/shell.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view home_variable = "${QUORVEX_HOME}";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    return read.str();
}

// log4cxx would fill ${QUORVEX_HOME} from the environment, where it may be unset (the
// default data root): a copy of the file naming the resolved root is used instead, so
// that no log lands in "/logs". The logs folder is the user's only.
fs::path with_resolved_home(const fs::path& file, std::string& text) {
    if (text.find(home_variable) == std::string::npos) return file;

    std::string home = platform::shell::quorvex_home().string();
    replace_all(home, "&", "&amp;");
    replace_all(home, "\"", "&quot;");
    replace_all(home, "<", "&lt;");
    replace_all(text, home_variable, home);
    const fs::path folder = platform::shell::quorvex_home() / "logs";
    std::error_code error;
    platform::files::make_private_folder(folder, error);
    const fs::path copy = folder / "log4cxx_communicator.xml";
    const fs::path partial = folder / "log4cxx_communicator.xml.part";
    std::ofstream(partial, std::ios::binary | std::ios::trunc) << text;
    platform::files::make_private_file(partial, error);
    fs::rename(partial, copy);
    return copy;
}

// Every agent object configures logging, and the appenders of a configuration are kept
// for the whole run (keep_configured_appenders): a text is therefore applied again only
// when it changed, so that they do not pile up.
struct applied_configuration {
    std::mutex lock;
    std::optional<std::string> text;
};

applied_configuration& applied() {
    static applied_configuration state;
    return state;
}

}  // namespace

void configure_logging(const fs::path& file) noexcept {
    try {
        bf::logging::register_private_log_file();
        std::string text = read_text(file);
        const fs::path resolved = with_resolved_home(file, text);
        applied_configuration& state = applied();
        std::lock_guard guard(state.lock);
        if (state.text == text && !text.empty()) return;
        const auto status = log4cxx::xml::DOMConfigurator::configure(resolved.string());
        state.text = text;
        bf::logging::keep_configured_appenders();
        if (status == log4cxx::spi::ConfigurationStatus::Configured) return;
        auto repository = log4cxx::LogManager::getLoggerRepository();
        if (!repository->isConfigured()) {
            repository->getRootLogger()->setLevel(log4cxx::Level::getOff());
        }
    } catch (...) {
        // Logging is a diagnostic aid; the agent works without it.
    }
}
