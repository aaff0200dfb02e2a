/*
 * Parses GUID text from narrow or UTF-16 strings through one shared parser, and prints GUIDs in
 * the braced upper-case form, 38 characters long.
 */
#include "platform/com/types.h"

namespace com {

bool parse_guid(std::u16string_view text, GUID& out) { return detail::parse_guid_text(text, out); }

bool parse_guid(std::string_view text, GUID& out) { return detail::parse_guid_text(text, out); }

std::optional<GUID> guid_from_string(std::string_view text) {
    GUID g;
    if (!parse_guid(text, g)) return std::nullopt;
    return g;
}

std::string to_string(const GUID& g) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Two braces, 32 hex digits and 4 dashes.
    out.reserve(38);
    // Writes `nibbles` hex digits of `value`, most significant first: put(0xBAB4, 4) gives "BAB4".
    auto put = [&](std::uint64_t value, int nibbles) {
        for (int i = nibbles - 1; i >= 0; --i) out += digits[(value >> (i * 4)) & 0xF];
    };
    out += '{';
    put(g.Data1, 8);
    out += '-';
    put(g.Data2, 4);
    out += '-';
    put(g.Data3, 4);
    out += '-';
    // Data4's first two bytes make the fourth group; the remaining six make the last twelve
    // digits.
    put(g.Data4[0], 2);
    put(g.Data4[1], 2);
    out += '-';
    for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
    out += '}';
    return out;
}

std::u16string to_u16string(const GUID& g) {
    const std::string narrow = to_string(g);
    // Every character of the printed form is ASCII, so widening each char gives the same text in
    // UTF-16.
    return std::u16string(narrow.begin(), narrow.end());
}

}  // namespace com
