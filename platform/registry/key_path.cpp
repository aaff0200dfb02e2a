/*
 * Implements key path splitting, the value name length check, case folding through text::to_lower,
 * and the byte encoding of UTF-16 names used as stored keys.
 */
#include "platform/registry/key_path.h"

#include "platform/text/text.h"

namespace platform::registry::detail {

// For example, "A\\B\\" loses its one trailing separator and gives "A" and "B". "A\\\\" becomes
// "A\\", which yields "A" then an empty component, so it is rejected. components may hold partial
// results when false is returned.
bool split_key_path(std::u16string_view path, std::vector<std::u16string_view>& components) {
    components.clear();
    if (path.empty()) return true;
    if (path.front() == u'\\') return false;
    if (path.back() == u'\\') path.remove_suffix(1);
    for (;;) {
        const auto separator = path.find(u'\\');
        const auto component = path.substr(0, separator);
        if (component.empty() || component.size() > max_key_name_length) return false;
        components.push_back(component);
        if (separator == std::u16string_view::npos) return true;
        path.remove_prefix(separator + 1);
    }
}

bool is_valid_value_name(std::u16string_view name) {
    return name.size() <= max_value_name_length;
}

std::u16string fold_name(std::u16string_view name) {
    return platform::text::to_lower(name);
}

std::string name_to_bytes(std::u16string_view name) {
    std::string bytes;
    bytes.reserve(name.size() * 2);
    for (char16_t unit : name) {
        // High byte first, so comparing the bytes orders names the same way as comparing their
        // units.
        bytes.push_back(static_cast<char>(unit >> 8));
        bytes.push_back(static_cast<char>(unit & 0xFF));
    }
    return bytes;
}

std::u16string name_from_bytes(const void* bytes, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::u16string name;
    name.reserve(size / 2);
    // An odd final byte cannot form a unit and is dropped.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        name.push_back(static_cast<char16_t>((p[i] << 8) | p[i + 1]));
    }
    return name;
}

}  // namespace platform::registry::detail
