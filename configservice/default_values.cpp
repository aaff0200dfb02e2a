#include "configservice/default_values.h"

#include <fstream>
#include <sstream>

#include "platform/text/text.h"

namespace configservice {
namespace {

namespace fs = std::filesystem;
using platform::text::utf8_to_utf16;

// A bigger file is not a configuration someone wrote by hand.
constexpr std::uintmax_t kMaxFileBytes = 16 * 1024 * 1024;

// Strips spaces, tabs and carriage returns at both ends, so CRLF lines parse like LF lines; a text
// of only blanks gives an empty view.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

void default_values::parse(std::string_view text, std::u16string_view product, std::u16string_view config) {
    // A UTF-8 byte order mark would otherwise become part of the first key.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::u16string section;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        // A last line without a newline consumes the rest of the text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        // The name is trimmed inside the brackets, so "[ Other ]" gives "Other"; lines before any
        // section use the empty section.
        if (line.front() == '[' && line.back() == ']') {
            section = utf8_to_utf16(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        // Only the first '=' splits, so "Equation=a=b" gives key "Equation" and value "a=b";
        // "key=" gives an empty value.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const auto key = trim(line.substr(0, equals));
        if (key.empty()) continue;
        // Assignment overwrites, so a later line with the same folded key wins, within a file and
        // across files.
        values_[value_key::folded(product, config, section, utf8_to_utf16(key))] =
            utf8_to_utf16(trim(line.substr(equals + 1)));
    }
}

void default_values::load(const fs::path& root, const logger& log) {
    // Cleared first so that keys deleted from the files since the last load disappear.
    values_.clear();
    std::error_code error;
    for (fs::directory_iterator product(root, error), end; !error && product != end; product.increment(error)) {
        const fs::path folder = product->path() / "config";
        // A product folder without a config folder is skipped.
        if (!fs::is_directory(folder, error)) continue;
        for (fs::directory_iterator file(folder, error); !error && file != fs::directory_iterator();
             file.increment(error)) {
            const fs::path path = file->path();
            if (path.extension() != ".conf" || !fs::is_regular_file(path, error)) continue;
            // Files over kMaxFileBytes are logged and skipped, the rest of the installation still
            // loads.
            if (fs::file_size(path, error) > kMaxFileBytes) {
                log("skipped " + path.string() + ": larger than " + std::to_string(kMaxFileBytes) + " bytes");
                continue;
            }
            std::ifstream in(path, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            // The product is the product folder's name and the config is the file name without
            // ".conf": Backup/config/Settings.conf gives Backup and Settings.
            parse(text.str(), utf8_to_utf16(product->path().filename().string()),
                  utf8_to_utf16(path.stem().string()));
        }
        // An error left by the inner walk would otherwise end the walk over the products too.
        error.clear();
    }
}

// Lookups are exact on the folded key; folding is the caller's job.
std::optional<std::u16string> default_values::get(const value_key& key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

}  // namespace configservice
