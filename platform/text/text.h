#pragma once
// UTF-16 texts and the wide run-time helpers the system's code relies on.
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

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

// One argument of a typed format: a text or an integer of any width and sign.
class format_arg {
public:
    format_arg(const char16_t* text) : text_(text), is_text_(true) {}
    format_arg(const std::u16string& text) : text_(text.c_str()), is_text_(true) {}
    template <typename Number>
        requires std::is_integral_v<Number>
    format_arg(Number number)
        : signed_(static_cast<long long>(number)),
          unsigned_(static_cast<unsigned long long>(static_cast<std::make_unsigned_t<Number>>(number))) {}

    bool is_text() const { return is_text_; }
    const char16_t* text() const { return text_; }
    long long signed_value() const { return signed_; }
    // The number's bits at its own width, as %u and %x show them.
    unsigned long long unsigned_value() const { return unsigned_; }

private:
    const char16_t* text_ = nullptr;
    long long signed_ = 0;
    unsigned long long unsigned_ = 0;
    bool is_text_ = false;
};

// The same formatter over a counted list of typed arguments, for formats that come
// from outside: a conversion with no argument left prints nothing, one whose argument
// is of the other kind (a number for %s, a text for %d) stays as written, and length
// modifiers are ignored (the argument's own type decides). The bounded form cuts and
// terminates as format_to does.
std::u16string format_typed(const char16_t* fmt, const format_arg* args, std::size_t count);
int format_typed_to(char16_t* buffer, std::size_t capacity, const char16_t* fmt, const format_arg* args,
                    std::size_t count);

}  // namespace platform::text
