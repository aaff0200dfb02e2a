#include "plugins/Backup/page_origin.h"

namespace backup {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char c = static_cast<char>(high * 16 + low);
        if (c == '\0') return std::nullopt;
        out += c;
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<std::string> own_page_file(std::string_view url, std::string_view program_folder) {
    constexpr std::string_view scheme = "file://";
    if (program_folder.empty() || program_folder.front() != '/' || program_folder.back() != '/')
        return std::nullopt;
    if (!url.starts_with(scheme)) return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    if (!rest.starts_with('/')) return std::nullopt;  // a host name: not this machine's file
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto path = percent_decoded(rest);
    if (!path) return std::nullopt;
    const std::string folder = std::string(program_folder) + "html/Backup/";
    if (!path->starts_with(folder)) return std::nullopt;
    std::string file = path->substr(folder.size());
    if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos)
        return std::nullopt;
    return file;
}

}  // namespace backup
