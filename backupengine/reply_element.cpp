/*
 * Writes elements as text for replies and the log. Attribute values escape unsafe bytes as "%XX"
 * in uppercase hex, and decode_engine_escapes undoes only escapes that escaping could have
 * produced, so other percent text passes through unchanged. is_utf8 checks text against the UTF-8
 * encoding rules, and error_reply builds the error element.
 */
#include "backupengine/reply_element.h"

namespace backupengine {

namespace {
bool needs_escape(unsigned char c) {
    // Control bytes, DEL and the characters that would end a value, start a tag or read as an
    // escape.
    return c < 0x20 || c == 0x7f || c == '%' || c == '"' || c == '<' || c == '>' || c == '=';
}

// Only uppercase hex matches what escaping writes, so "%2f" is not read as an escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte an escape at `at` stands for, or -1 when no escape of ours starts there.
int escape_at(std::string_view text, std::size_t at) {
    // A '%' needs two more characters. "%22" gives '"', while "%41" gives -1 because 'A' is never
    // escaped.
    if (at + 2 >= text.size() || text[at] != '%') return -1;
    int high = hex_digit(text[at + 1]);
    int low = hex_digit(text[at + 2]);
    if (high < 0 || low < 0 || !needs_escape(static_cast<unsigned char>(high * 16 + low))) return -1;
    return high * 16 + low;
}
}  // namespace

std::string escape_attribute_value(std::string_view value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto byte = static_cast<unsigned char>(value[i]);
        // A "%" is escaped only where it would read as an escape, so "100%" stays.
        bool escape = byte == '%' ? escape_at(value, i) >= 0 : needs_escape(byte);
        if (escape) {
            result += '%';
            result += digits[byte >> 4];
            result += digits[byte & 15];
        } else {
            result += value[i];
        }
    }
    return result;
}

std::string decode_engine_escapes(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        int byte = escape_at(value, i);
        if (byte >= 0) {
            result += static_cast<char>(byte);
            // Skips the two hex digits that were just decoded.
            i += 2;
        } else {
            result += value[i];
        }
    }
    return result;
}

bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Lead bytes 0xc0, 0xc1 and those above 0xf4 get length 0 and are rejected as overlong or
        // out of range.
        int length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) return false;
        // The bound check above means a second byte exists. These tests reject overlong three- and
        // four-byte forms, UTF-16 surrogates and code points above U+10FFFF.
        auto next = static_cast<unsigned char>(text[i + 1]);
        if ((c == 0xe0 && next < 0xa0) || (c == 0xed && next > 0x9f) || (c == 0xf0 && next < 0x90) ||
            (c == 0xf4 && next > 0x8f))
            return false;
        for (int k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0xc0) != 0x80)
                return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

reply_element::reply_element(std::string_view tag) {
    text_ += '<';
    text_ += tag;
}

// Each call appends ` key="value"` to the open tag, so attributes appear in call order.
reply_element& reply_element::add(std::string_view key, std::string_view value) {
    text_ += ' ';
    text_ += key;
    text_ += "=\"";
    text_ += escape_attribute_value(value);
    text_ += '"';
    return *this;
}

reply_element& reply_element::add(std::string_view key, std::int64_t value) {
    // Numbers go through the same escaping, which leaves digits and '-' unchanged.
    return add(key, std::string_view(std::to_string(value)));
}

reply_element& reply_element::add(std::string_view key, std::uint64_t value) {
    return add(key, std::string_view(std::to_string(value)));
}

std::string error_reply(int result, std::string_view message) {
    // The message is free text: written last so nothing in it comes before result.
    return reply_element("error").add("result", result).add("msg", message).text();
}

}  // namespace backupengine
