/*
 * Escapes and decodes attribute values as "%" followed by two upper-case hex digits. escape_at
 * serves both directions, so a "%" is escaped exactly where decoding would otherwise read it as an
 * escape. For example, "100%" stays as it is, while "pct%3D" is written "pct%253D" and decodes
 * back to "pct%3D".
 */
#include "agent/engine/attribute_escapes.h"

namespace bf {
namespace {

constexpr std::u16string_view upper_hex = u"0123456789ABCDEF";

bool escaped_unit(char16_t c) {
    return c < 0x20 || c == 0x7f || c == u'%' || c == u'"' || c == u'<' || c == u'>' || c == u'=';
}

int hex_value(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The unit an escape at `at` stands for, or -1 when none of ours starts there.
int escape_at(std::u16string_view text, std::size_t at) {
    // Needs three units from `at`. Lower-case digits are not accepted, so "%3d" stays literal.
    if (at + 2 >= text.size() || text[at] != u'%') return -1;
    const int high = hex_value(text[at + 1]);
    const int low = hex_value(text[at + 2]);
    if (high < 0 || low < 0) return -1;
    const int unit = high * 16 + low;
    // Only a unit from the escaped set counts: "%41" is no escape, since 'A' is never escaped.
    return escaped_unit(static_cast<char16_t>(unit)) ? unit : -1;
}

}  // namespace

void append_escaped_value(std::u16string& out, std::u16string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        // A "%" is escaped only where it would read as an escape, as the engine does it.
        const bool escape = c == u'%' ? escape_at(value, i) >= 0 : escaped_unit(c);
        if (!escape) {
            out += c;
            continue;
        }
        out += u'%';
        // Every escaped unit is below 0x80, so two hex digits hold it.
        out += upper_hex[(c >> 4) & 0xf];
        out += upper_hex[c & 0xf];
    }
}

std::u16string escape_attribute_value(std::u16string_view value) {
    std::u16string out;
    out.reserve(value.size());
    append_escaped_value(out, value);
    return out;
}

std::u16string decode_attribute_value(std::u16string_view value) {
    std::u16string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const int unit = escape_at(value, i);
        if (unit < 0) {
            out += value[i];
            continue;
        }
        out += static_cast<char16_t>(unit);
        i += 2;
    }
    return out;
}

}  // namespace bf
