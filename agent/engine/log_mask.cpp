#include "agent/engine/log_mask.h"

namespace bf::logging {
namespace {

constexpr std::u16string_view password_key = u"password";
constexpr std::u16string_view token_key = u"FILEPATH=";

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

// Whether the text just before `equals` ends in "password", ignoring case.
bool password_key_before(std::u16string_view text, std::size_t equals) {
    if (equals < password_key.size()) return false;
    const std::size_t start = equals - password_key.size();
    for (std::size_t i = 0; i < password_key.size(); ++i) {
        if (lower(text[start + i]) != password_key[i]) return false;
    }
    return true;
}

// The end of the value that starts at `start`: the closing quote of a quoted value
// (or the end), else the first space, "/", ">" or "&" (a form field of the query).
std::size_t value_end(std::u16string_view text, std::size_t start, bool quoted) {
    if (quoted) {
        const std::size_t close = text.find(u'"', start);
        return close == std::u16string_view::npos ? text.size() : close;
    }
    const std::size_t end = text.find_first_of(u" />&", start);
    return end == std::u16string_view::npos ? text.size() : end;
}

}  // namespace

std::u16string masked_secrets(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'=') continue;
        std::size_t start = i + 1;
        std::size_t end = 0;
        if (password_key_before(text, i)) {
            const bool quoted = start < text.size() && text[start] == u'"';
            if (quoted) ++start;
            end = value_end(text, start, quoted);
        } else if (i + 1 >= token_key.size() &&
                   text.substr(i + 1 - token_key.size(), token_key.size()) == token_key) {
            // The token runs up to the ";" that ends its path segment.
            end = text.find_first_of(u";/?", start);
            if (end == std::u16string_view::npos) end = text.size();
        } else {
            continue;
        }
        out.append(text, copied, start - copied);
        out += masked_value;
        copied = end;
        i = end == 0 ? i : end - 1;
    }
    out.append(text, copied);
    return out;
}

}  // namespace bf::logging
