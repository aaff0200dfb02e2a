#include "agent/engine/record_text.h"

#include <cstring>
#include <ostream>
#include <stdexcept>

#include "platform/text/text.h"

namespace bf {

void record_text::assign_longer(std::u16string_view text) {
    if (text.size() > max_size) throw std::length_error("record text too long");
    const auto units = static_cast<std::uint32_t>(text.size());
    // The new block first, so that a failure leaves the text as it was.
    char16_t* block = new char16_t[units];
    std::memcpy(block, text.data(), units * sizeof(char16_t));
    release();
    std::memcpy(local_, &block, sizeof block);
    std::memcpy(reinterpret_cast<char*>(local_) + sizeof block, &units, sizeof units);
    word_ = heap_bit | units;
}

std::ostream& operator<<(std::ostream& out, const record_text& text) {
    return out << platform::text::utf16_to_utf8(text.view());
}

}  // namespace bf
