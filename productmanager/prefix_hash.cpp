/*
 * Turns an installation folder into its two prefixes: full_path makes the path absolute and
 * lexically normal, and prefixes_of hashes the upper-cased result while keeping its last part for
 * the product prefix.
 */
#include "productmanager/prefix_hash.h"

#include <filesystem>

#include "platform/text/text.h"

namespace kelbrin {

std::u16string full_path(std::u16string_view path) {
    namespace fs = std::filesystem;
    if (path.empty()) return {};
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(platform::text::utf16_to_utf8(path)), error);
    if (error) return std::u16string(path);
    std::string normal = absolute.lexically_normal().string();
    const bool ends_in_dots = path.ends_with(u"/.") || path.ends_with(u"/..") ||
                              path == u"." || path == u"..";
    // lexically_normal leaves a trailing separator after a last "." or "..", as "/A/B/.." gives
    // "/A/", so that separator is dropped here and the folder is named like "/A".
    if (ends_in_dots && normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return platform::text::utf8_to_utf16(normal);
}

InstallationPrefixes prefixes_of(std::u16string_view folder) {
    const std::u16string path = platform::text::to_upper(full_path(folder));
    std::uint32_t h = 0;
    std::u16string last;
    // Each UTF-16 unit is hashed, so a character outside the basic plane takes two steps. For "/A"
    // the hash is (0 << 1) ^ 65 = 65 and the last part is "A", giving "A-65".
    for (const char16_t c : path) {
        // A separator empties the last part but leaves the hash alone, so "/A/" gives "-65".
        if (c == u'/') {
            last.clear();
            continue;
        }
        h = (h << 1) ^ c;
        last.push_back(c);
    }
    // Unsigned negation: the most negative value stays as it is instead of overflowing.
    if (static_cast<std::int32_t>(h) < 0) h = 0u - h;
    InstallationPrefixes prefixes;
    prefixes.root = static_cast<std::int32_t>(h);
    prefixes.product = platform::text::format(u"%s-%d", last.c_str(), prefixes.root);
    return prefixes;
}

}  // namespace kelbrin
