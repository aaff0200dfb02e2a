/*
 * Keeps texts up to limit UTF-16 units whole; longer ones keep their first limit units plus the
 * count of dropped units.
 */
#include "agent/engine/log_excerpt.h"

#include "platform/text/text.h"

namespace bf::logging {

std::u16string excerpt(std::u16string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::u16string(text);
    std::u16string out(text.substr(0, limit));
    out += u" ... (";
    out += platform::text::utf8_to_utf16(std::to_string(text.size() - limit));
    out += u" more characters)";
    return out;
}

}  // namespace bf::logging
