#pragma once
// Texts on the wire are arrays of UTF-16 code units, so every text, lone surrogates
// included, arrives unit for unit.
#include <string>
#include <string_view>
#include <vector>

#include "configaccess/shared_config.h"

namespace sarvex {

// Units of a text to send; the text stays valid while this object lives.
class wire_text {
public:
    explicit wire_text(const char16_t* text);  // null sends an empty text
    explicit wire_text(std::u16string_view text);
    config_text get();

private:
    std::vector<unsigned short> units_;
};

std::u16string from_wire(const config_text& text);
// A terminated copy from the C allocator (released with free), or null.
char16_t* malloc_copy(std::u16string_view text);
// A text to send back as a result, its units from the C allocator (released by the
// run time with free); false when memory ran out.
bool to_wire_result(std::u16string_view text, config_text& out);

}  // namespace sarvex
