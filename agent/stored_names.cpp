#include "agent/stored_names.h"

#include <charconv>

namespace {

constexpr std::u16string_view version_marker = u"-FP";
constexpr std::u16string_view cdp_extension = u".cdp";
constexpr std::u16string_view deleted_ending = u"deleted";

}  // namespace

std::u16string strip_version_suffix(std::u16string_view name, std::int64_t mtime) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, mtime).ptr;
    std::u16string pattern(version_marker);
    for (const char* d = digits; d != end; ++d) pattern += static_cast<char16_t>(*d);
    const std::size_t at = name.find(pattern);
    return std::u16string(at == std::u16string_view::npos ? name : name.substr(0, at));
}

std::u16string cut_version_marker(std::u16string_view name) {
    const std::size_t at = name.find(version_marker);
    return std::u16string(at == std::u16string_view::npos ? name : name.substr(0, at));
}

std::u16string strip_cdp_extension(std::u16string_view name) {
    const std::size_t at = name.find(cdp_extension);
    if (at != std::u16string_view::npos && at + cdp_extension.size() == name.size()) {
        return std::u16string(name.substr(0, at));
    }
    return std::u16string(name);
}

std::u16string decode_name(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\u00C3' && i + 1 < text.size()) {
            out += static_cast<char16_t>(text[i + 1] + 0x40);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool is_deletion_record(std::u16string_view name) {
    return name.find(version_marker) != std::u16string_view::npos && name.ends_with(deleted_ending);
}

std::u16string cut_cdp_version(std::u16string_view name) {
    return strip_cdp_extension(cut_version_marker(name));
}

std::u16string local_group_key(const bf::parameters_file& entry) {
    return strip_version_suffix(entry.filename, entry.mtime);
}

std::u16string remote_group_key(const bf::parameters_file& entry) {
    if (is_deletion_record(entry.filename)) return cut_version_marker(entry.filename);
    return strip_version_suffix(entry.filename, entry.mtime);
}

std::u16string remote_client_name(const bf::parameters_file& entry) {
    return strip_cdp_extension(remote_group_key(entry));
}
