#include "plugins/Backup/page_origin.h"

#include "plugins/Backup/page_link.h"

namespace backup {

std::optional<std::string> own_page_file(std::string_view url, std::string_view program_folder) {
    constexpr std::string_view scheme = "file://";
    if (program_folder.empty() || program_folder.front() != '/' || program_folder.back() != '/')
        return std::nullopt;
    if (!url.starts_with(scheme)) return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    if (!rest.starts_with('/')) return std::nullopt;  // a host name: not this machine's file
    // Query and fragment are cut before decoding, so only a literal "?" or "#" ends the path; an
    // encoded "%3F" decodes into the name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto path = percent_decode(rest);
    if (!path) return std::nullopt;
    const std::string folder = std::string(program_folder) + "html/Backup/";
    // The prefix is compared on the decoded path, so "/opt/q%20v/" meets the folder "/opt/q v/".
    if (!path->starts_with(folder)) return std::nullopt;
    std::string file = path->substr(folder.size());
    if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos)
        return std::nullopt;
    return file;
}

}  // namespace backup
