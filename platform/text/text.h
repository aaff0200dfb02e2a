#pragma once
// UTF-16 texts and the wide run-time helpers the system's code relies on.
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

// Invalid input (bad bytes, lone surrogates, overlong forms) becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);

// Case-insensitive comparison of UTF-16 units, letters folded to lower case
// (the wide run-time comparison): <0, 0 or >0.
int compare_no_case(std::u16string_view a, std::u16string_view b);
bool equals_no_case(std::u16string_view a, std::u16string_view b);
char16_t to_lower(char16_t c);
char16_t to_upper(char16_t c);
std::u16string to_upper(std::u16string_view s);
std::u16string to_lower(std::u16string_view s);

// printf-style formatting over UTF-16 formats. Supported conversions: %s (a
// const char16_t*, null prints "(null)"), %d, %u, %x, %X (int / unsigned), %%,
// with an optional '0' or '-' flag and a width. Unknown conversions are copied as
// they stand. Also accepted: %i, %c (a char16_t passed as int), a '*' width, and the
// length modifiers h, hh, l, ll and z on the integer conversions. A null format gives
// an empty text; widths are capped at 100000. The '0' flag pads numbers only.
std::u16string format(const char16_t* fmt, ...);
std::u16string vformat(const char16_t* fmt, va_list args);

// Bounded variants: write at most `capacity` units including the terminator and
// always terminate (when capacity > 0). Return the number of units written without
// the terminator, or -1 when the result was cut short (a cut never splits a
// surrogate pair). A null buffer or zero capacity returns -1 and writes nothing.
int format_to(char16_t* buffer, std::size_t capacity, const char16_t* fmt, ...);
int vformat_to(char16_t* buffer, std::size_t capacity, const char16_t* fmt, va_list args);

}  // namespace platform::text
