/*
 * Reads decimal attribute text into fixed-width integers and writes attributes as ` key="value"`
 * text. parse_magnitude does the shared scan: it skips white space, takes a sign and collects
 * digits no larger than a given limit. The signed overloads pass a limit one past the type's
 * maximum and fold the sign back in; the unsigned one refuses negatives. Writers append the key,
 * then escaped text or to_chars digits, then the closing quote.
 */
#include "agent/engine/record_pass.h"

#include <charconv>
#include <limits>

#include "agent/engine/exceptions.h"
#include "platform/text/text.h"

namespace bf {
namespace {

bool is_space(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads the digits after white space and sign as a magnitude no larger than `limit`.
bool parse_magnitude(std::u16string_view text, std::uint64_t limit, bool& negative,
                     std::uint64_t& magnitude) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i >= text.size() || !is_digit(text[i])) return false;
    // Nineteen digits always fit; a twentieth may, and only then is the limit in reach.
    std::uint64_t value = 0;
    // Nineteen digits stay below 10^19, which is under 2^64, so they need no check. The loop stops
    // there, or earlier when fewer units remain.
    const std::size_t unchecked_end = text.size() - i < 19 ? text.size() : i + 19;
    for (; i < unchecked_end && is_digit(text[i]); ++i) value = value * 10 + (text[i] - u'0');
    for (; i < text.size() && is_digit(text[i]); ++i) {
        const std::uint64_t digit = text[i] - u'0';
        // value * 10 + digit exceeds the limit exactly when value > (limit - digit) / 10. For
        // uint64, after "1844674407370955161" a "5" passes but a "6" fails.
        if (value > (limit - digit) / 10) return false;
        value = value * 10 + digit;
    }
    // This is needed when there is no twentieth digit. For example, nineteen digits above 2^63
    // must still fail for int64.
    if (value > limit) return false;
    magnitude = value;
    return true;
}

template <class Signed>
bool parse_signed(std::u16string_view text, Signed& out) {
    using limits = std::numeric_limits<Signed>;
    bool negative = false;
    std::uint64_t magnitude = 0;
    // The negative range reaches one further than the positive one.
    const std::uint64_t negative_limit = std::uint64_t(limits::max()) + 1;
    if (!parse_magnitude(text, negative_limit, negative, magnitude)) return false;
    if (!negative && magnitude > std::uint64_t(limits::max())) return false;
    // "-0" lands here and gives zero.
    if (!negative || magnitude == 0) {
        out = Signed(magnitude);
    } else {
        // Negating magnitude - 1 first keeps the step in range. A magnitude of 2^63 gives
        // INT64_MIN without forming +2^63 in the signed type.
        out = Signed(-Signed(magnitude - 1) - 1);
    }
    return true;
}

void append_ascii(std::u16string& out, const char* first, const char* last) {
    for (; first != last; ++first) out += static_cast<char16_t>(*first);
}

void append_key(std::u16string& out, std::u16string_view key) {
    out += u' ';
    out += key;
    out += u"=\"";
}

}  // namespace

bool parse_decimal(std::u16string_view text, std::int32_t& value) {
    return parse_signed(text, value);
}

bool parse_decimal(std::u16string_view text, std::int64_t& value) {
    return parse_signed(text, value);
}

bool parse_decimal(std::u16string_view text, std::uint64_t& value) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!parse_magnitude(text, std::numeric_limits<std::uint64_t>::max(), negative, magnitude))
        return false;
    // An unsigned field has no negative values; "-0" is still zero.
    if (negative && magnitude != 0) return false;
    value = magnitude;
    return true;
}

void append_attribute(std::u16string& out, std::u16string_view key, std::u16string_view value) {
    append_key(out, key);
    append_escaped_value(out, value);
    out += u'"';
}

void append_attribute(std::u16string& out, std::u16string_view key, std::int64_t value) {
    // The longest int64 text, "-9223372036854775808", is twenty characters. to_chars writes no
    // terminator, and result.ptr marks the end.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    append_key(out, key);
    append_ascii(out, digits, result.ptr);
    out += u'"';
}

void append_attribute(std::u16string& out, std::u16string_view key, std::uint64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    append_key(out, key);
    append_ascii(out, digits, result.ptr);
    out += u'"';
}

void check_value_writable(std::u16string_view key, std::u16string_view value) {
    // The engine would take the path up to the NUL for the whole of it.
    if (value.find(u'\0') == std::u16string_view::npos) return;
    throw invalid_command("attribute \"" + platform::text::utf16_to_utf8(key) +
                          "\" contains a NUL character");
}

}  // namespace bf
