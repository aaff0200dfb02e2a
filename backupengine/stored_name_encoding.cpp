/*
 * Maps client names to pool names one path component at a time. A name that needs escaping gets
 * "~~", followed by its bytes, with the bytes that escapes_byte picks written as "~" and two
 * upper-case hex digits. Decoding undoes this and keeps the result only if encoding it again gives
 * exactly the stored text, so every client name has one stored form.
 */
#include "backupengine/stored_name_encoding.h"

namespace backupengine {

namespace {
constexpr std::string_view escaped_prefix = "~~";
constexpr char escape = '~';
constexpr std::string_view upper_hex = "0123456789ABCDEF";

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// For "x.cdp" only the final 'p' is escaped, giving "~~x.cd~70". In "a-FP" only the 'F' becomes
// "~46".
bool escapes_byte(std::string_view name, std::size_t i) {
    char c = name[i];
    if (c == escape) return true;
    if (c == 'F' && i > 0 && name[i - 1] == '-' && i + 1 < name.size() && name[i + 1] == 'P')
        return true;
    return i + 1 == name.size() && (ends_with(name, "deleted") || ends_with(name, ".cdp"));
}

// Only upper-case digits are accepted, so "~7e" is not read as an escape.
int hex_value(char c) {
    std::size_t at = upper_hex.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}
}  // namespace

bool needs_stored_name_escape(std::string_view name) {
    return name.find("-FP") != std::string_view::npos || ends_with(name, "deleted") ||
           ends_with(name, ".cdp") || name.starts_with(".fpsrv-") || name.starts_with(escape);
}

std::string encode_client_name(std::string_view name) {
    if (!needs_stored_name_escape(name)) return std::string(name);
    std::string stored(escaped_prefix);
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!escapes_byte(name, i)) {
            stored += name[i];
            continue;
        }
        // '~' is 0x7E: the high nibble 7 and the low nibble E give "~7E".
        auto byte = static_cast<unsigned char>(name[i]);
        stored += escape;
        stored += upper_hex[byte >> 4];
        stored += upper_hex[byte & 0xf];
    }
    return stored;
}

std::string decode_stored_name(std::string_view stored) {
    if (!stored.starts_with(escaped_prefix)) return std::string(stored);
    std::string name;
    for (std::size_t i = escaped_prefix.size(); i < stored.size(); ++i) {
        if (stored[i] != escape) {
            name += stored[i];
            continue;
        }
        // An escape needs two bytes after '~'. "~~x~" has none, so the stored name is kept.
        int high = i + 2 < stored.size() ? hex_value(stored[i + 1]) : -1;
        int low = high >= 0 ? hex_value(stored[i + 2]) : -1;
        if (low < 0) return std::string(stored);
        name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Only the one form the encoder makes stands for another name.
    return encode_client_name(name) == stored ? name : std::string(stored);
}

std::string encode_client_path(std::string_view path) {
    std::string stored;
    std::size_t start = 0;
    for (;;) {
        // At the last component slash is npos, and substr's length clamps to the end. "/" yields
        // two empty components, which encode as "".
        std::size_t slash = path.find('/', start);
        stored += encode_client_name(path.substr(start, slash - start));
        if (slash == std::string_view::npos) break;
        stored += '/';
        start = slash + 1;
    }
    return stored;
}

}  // namespace backupengine
