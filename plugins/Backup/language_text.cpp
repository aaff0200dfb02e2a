/*
 * Reads key=text lines of the "[application]" section into a map and fills %s placeholders; load
 * reads the whole file and hands it to parse, which keeps lines only while the last section header
 * seen was exactly "[application]".
 */
#include "plugins/Backup/language_text.h"

#include <fstream>
#include <sstream>

namespace backup {

LanguageText LanguageText::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream all;
    all << in.rdbuf();
    return parse(all.str());
}

LanguageText LanguageText::parse(std::string_view text) {
    LanguageText out;
    bool in_section = false;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            in_section = line == "[application]";
            continue;
        }
        const std::size_t eq = line.find('=');
        // Lines without '=' or with an empty key are skipped; a later duplicate key overwrites the
        // earlier text, and the text keeps everything after the first '='.
        if (!in_section || eq == std::string_view::npos || eq == 0) continue;
        out.texts_[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    return out;
}

std::optional<std::string> LanguageText::find(const std::string& id) const {
    const auto it = texts_.find(id);
    if (it == texts_.end()) return std::nullopt;
    return it->second;
}

std::string fill_format(std::string_view format, const std::vector<std::string>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 's') {
                // Each %s uses up an argument slot even when none is left, so "%s and %s" with one
                // argument gives "one and ".
                if (next < args.size()) out += args[next];
                ++next;
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

}  // namespace backup
