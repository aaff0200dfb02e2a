// Paths below the program folder.
#include "host/paths.h"

#include <system_error>

#include "host/link_dispatch.h"
#include "platform/text/text.h"

namespace host {

// Only the exact names "." and ".." are refused, so "..Backup" passes; a name with '/' or NUL is
// refused wherever they occur.
bool is_safe_product_name(std::u16string_view name) {
    return !name.empty() && name != u"." && name != u".." && name.find(u'/') == std::u16string_view::npos &&
           name.find(u'\0') == std::u16string_view::npos;
}

std::filesystem::path resolve_no_case(const std::filesystem::path& base,
                                      std::initializer_list<std::u16string_view> components) {
    std::filesystem::path path = base;
    for (std::u16string_view component : components) {
        const std::string exact = platform::text::utf16_to_utf8(component);
        std::error_code error;
        // The exact spelling wins whenever it exists, and the folder is listed only when it does
        // not.
        if (!std::filesystem::exists(path / exact, error)) {
            // The error_code overload turns a missing or unreadable folder into an empty listing,
            // so the component is then appended as given.
            for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
                const std::u16string name =
                    platform::text::utf8_to_utf16(entry.path().filename().string());
                if (platform::text::equals_no_case(name, component)) {
                    path /= entry.path().filename();
                    // Skips the append of the exact spelling because the matching entry was
                    // appended instead.
                    goto next;
                }
            }
        }
        // With no match the asked spelling is used, and later components are then tried below a
        // path that may not exist.
        path /= exact;
    next:;
    }
    return path;
}

bool is_document_below(std::string_view uri, const std::filesystem::path& folder) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return false;
    std::string_view rest = uri.substr(scheme.size());
    // Removing nine characters drops "localhost" but keeps its '/', so the absolute-path check
    // below still applies.
    if (rest.starts_with("localhost/")) rest.remove_prefix(9);
    if (!rest.starts_with('/')) return false;
    // The query and fragment are cut before decoding, so an encoded "%3F" stays part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    // Decoding comes before normalisation, so "%2E%2E/" is treated like "../" and climbs out.
    const std::u16string decoded = percent_decode(platform::text::utf8_to_utf16(rest));
    if (decoded.find(u'\0') != std::u16string::npos) return false;
    const std::filesystem::path path =
        std::filesystem::path(platform::text::utf16_to_utf8(decoded)).lexically_normal();
    const std::string& inside = folder.native();
    // Because the folder ends with '/', "/x/htmlx/a" never matches "/x/html/". The size test
    // excludes the folder itself.
    return !inside.empty() && inside.back() == '/' && path.native().starts_with(inside) &&
           path.native().size() > inside.size();
}

std::string file_uri(const std::filesystem::path& path) {
    // Every byte outside the unreserved and sub-delimiter set becomes %XX in upper case, e.g. ' '
    // to "%20" and '%' to "%25".
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path.native()) {
        if (std::isalnum(c) || std::string_view("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) !=
                                   std::string_view::npos) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 15]);
        }
    }
    return uri;
}

}  // namespace host
