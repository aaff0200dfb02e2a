#pragma once
#include <cstdint>
#include <string_view>

namespace sarvex {

// Reads a number the way the C library's decimal conversion does (leading blanks, a
// sign, digits up to the first other character; no digits give 0), kept within the
// 32-bit range instead of wrapping.
std::int32_t parse_decimal(std::u16string_view text);

}  // namespace sarvex
