/*
 * Reads a signed decimal number from UTF-16 text: blanks are skipped, one sign is taken, digits
 * are read until the first other character, and the magnitude is clamped so overlong input
 * saturates instead of wrapping.
 */
#include "configaccess/decimal_text.h"

#include <limits>

namespace sarvex {

std::int32_t parse_decimal(std::u16string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || (text[at] >= u'\t' && text[at] <= u'\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
    // The magnitude stops growing once it passes what 32 bits can hold.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        magnitude = magnitude * 10 + (text[at] - u'0');
        if (magnitude > kLimit) magnitude = kLimit;
    }
    // The magnitude is at most 2147483648, so its negation always fits: "-99999999999" and
    // "-2147483648" both give INT32_MIN.
    if (negative) return static_cast<std::int32_t>(-magnitude);
    return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::max()
                               : static_cast<std::int32_t>(magnitude);
}

}  // namespace sarvex
