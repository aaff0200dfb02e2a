/*
 * Converts between UTF-16 strings and the wire's arrays of 16-bit units, one unit per char16_t
 * with no re-encoding, and makes C-allocated copies for results that callers or the RPC run time
 * release with free.
 */
#include "configaccess/wire_text.h"

#include <cstdlib>

namespace sarvex {

wire_text::wire_text(const char16_t* text)
    : wire_text(text != nullptr ? std::u16string_view(text) : std::u16string_view()) {}

wire_text::wire_text(std::u16string_view text) : units_(text.begin(), text.end()) {}

config_text wire_text::get() {
    // The array points into units_ and holds no terminator; its length is the unit count.
    return config_text{static_cast<u_int>(units_.size()), units_.data()};
}

std::u16string from_wire(const config_text& text) {
    std::u16string units;
    units.reserve(text.config_text_len);
    for (u_int i = 0; i < text.config_text_len; ++i) units.push_back(text.config_text_val[i]);
    return units;
}

char16_t* malloc_copy(std::u16string_view text) {
    auto* copy = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    if (copy == nullptr) return nullptr;
    text.copy(copy, text.size());
    copy[text.size()] = u'\0';
    return copy;
}

bool to_wire_result(std::u16string_view text, config_text& out) {
    out.config_text_len = 0;
    // One unit more than needed, so an empty text still asks for two bytes and a null return means
    // memory ran out.
    out.config_text_val = static_cast<u_short*>(std::malloc((text.size() + 1) * sizeof(u_short)));
    if (out.config_text_val == nullptr) return false;
    for (std::size_t i = 0; i < text.size(); ++i) out.config_text_val[i] = text[i];
    out.config_text_len = static_cast<u_int>(text.size());
    return true;
}

}  // namespace sarvex
