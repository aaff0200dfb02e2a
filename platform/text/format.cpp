// printf-style formatting over UTF-16 format texts.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/text/text.h"

namespace platform::text {
namespace {

// A width beyond this is a broken format, not a wish for gigabytes of padding.
constexpr std::size_t kMaxWidth = 100000;

// Length modifiers written after the width; only VaListSource uses them to choose the type it
// reads.
enum class Length { plain, h, hh, l, ll, z };

// Parsed flags and width of one conversion: left is '-' and zero is '0'. Width is already capped
// at kMaxWidth.
struct Spec {
    bool left = false;
    bool zero = false;
    std::size_t width = 0;
    Length length = Length::plain;
};

void pad(std::u16string& out, std::size_t count, char16_t fill) { out.append(count, fill); }

// Example: width 6 with sign - and body 42 gives -00042 when zeros are allowed and the 0 flag is
// set, and '   -42' without the flag.
void emit_field(std::u16string& out, const Spec& spec, std::u16string_view sign,
                std::u16string_view body, bool zero_allowed) {
    const std::size_t used = sign.size() + body.size();
    // A field already as wide as the width gets no padding and is never cut.
    const std::size_t fill = spec.width > used ? spec.width - used : 0;
    // The '-' flag wins over '0', so left-aligned fields are always padded with spaces.
    if (spec.left) {
        out.append(sign);
        out.append(body);
        pad(out, fill, u' ');
    } else if (spec.zero && zero_allowed) {
        out.append(sign);
        pad(out, fill, u'0');
        out.append(body);
    } else {
        pad(out, fill, u' ');
        out.append(sign);
        out.append(body);
    }
}

// Builds the digits least significant first, then reverses them; the do loop makes zero give a
// single 0.
std::u16string digits(unsigned long long value, unsigned base, bool upper_case) {
    const char* symbols = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    char16_t buffer[64];
    std::size_t n = 0;
    do {
        buffer[n++] = static_cast<char16_t>(symbols[value % base]);
        value /= base;
    } while (value != 0);
    std::u16string text(n, u'0');
    std::reverse_copy(buffer, buffer + n, text.begin());
    return text;
}

// Where a format's arguments come from: a C argument list, which always has one of
// the asked type, or a typed list, which may have none left or one of another kind.
class ArgumentSource {
public:
    // missing means the typed list is used up; mismatched means the next argument is of the other
    // kind, text against number.
    enum class Outcome { value, missing, mismatched };
    virtual Outcome text(const char16_t*& value) = 0;
    virtual Outcome signed_number(Length length, long long& value) = 0;
    virtual Outcome unsigned_number(Length length, unsigned long long& value) = 0;

protected:
    // Protected and non-virtual, so a source cannot be deleted through an ArgumentSource pointer.
    ~ArgumentSource() = default;
};

class VaListSource final : public ArgumentSource {
public:
    // Holds a reference, so each read advances the caller's va_list; vformat passes it a copy of
    // its own.
    explicit VaListSource(va_list& ap) : ap_(ap) {}
    Outcome text(const char16_t*& value) override {
        value = va_arg(ap_, const char16_t*);
        return Outcome::value;
    }
    Outcome signed_number(Length length, long long& value) override {
        value = take_signed(length);
        return Outcome::value;
    }
    Outcome unsigned_number(Length length, unsigned long long& value) override {
        value = take_unsigned(length);
        return Outcome::value;
    }

private:
    // hh and h arguments arrive promoted to int, so an int is read and then narrowed. z reads a
    // size_t and converts it to long long.
    long long take_signed(Length length) {
        switch (length) {
            case Length::hh:
                return static_cast<signed char>(va_arg(ap_, int));
            case Length::h:
                return static_cast<short>(va_arg(ap_, int));
            case Length::l:
                return va_arg(ap_, long);
            case Length::ll:
                return va_arg(ap_, long long);
            case Length::z:
                return static_cast<long long>(va_arg(ap_, std::size_t));
            case Length::plain:
                break;
        }
        return va_arg(ap_, int);
    }

    // Narrow types are read as unsigned and cut to their width, so %hhu given 511 prints 255.
    unsigned long long take_unsigned(Length length) {
        switch (length) {
            case Length::hh:
                return static_cast<unsigned char>(va_arg(ap_, unsigned));
            case Length::h:
                return static_cast<unsigned short>(va_arg(ap_, unsigned));
            case Length::l:
                return va_arg(ap_, unsigned long);
            case Length::ll:
                return va_arg(ap_, unsigned long long);
            case Length::z:
                return va_arg(ap_, std::size_t);
            case Length::plain:
                break;
        }
        return va_arg(ap_, unsigned);
    }

    va_list& ap_;
};

// Reads format_arg entries in order. The length modifier is ignored because each entry holds its
// own value.
class TypedSource final : public ArgumentSource {
public:
    TypedSource(const format_arg* args, std::size_t count) : args_(args), count_(count) {}
    Outcome text(const char16_t*& value) override {
        const format_arg* arg = next();
        if (arg == nullptr) return Outcome::missing;
        // next() has already consumed the entry, so a mismatched argument is skipped and the
        // following conversion reads the one after it.
        if (!arg->is_text()) return Outcome::mismatched;
        value = arg->text();
        return Outcome::value;
    }
    Outcome signed_number(Length, long long& value) override {
        const format_arg* arg = next();
        if (arg == nullptr) return Outcome::missing;
        if (arg->is_text()) return Outcome::mismatched;
        value = arg->signed_value();
        return Outcome::value;
    }
    Outcome unsigned_number(Length, unsigned long long& value) override {
        const format_arg* arg = next();
        if (arg == nullptr) return Outcome::missing;
        if (arg->is_text()) return Outcome::mismatched;
        value = arg->unsigned_value();
        return Outcome::value;
    }

private:
    // Returns null once all count entries are used.
    const format_arg* next() { return used_ < count_ ? &args_[used_++] : nullptr; }
    const format_arg* args_;
    std::size_t count_;
    std::size_t used_ = 0;
};

// Reads flags, width and length after a '%'; `p` ends on the conversion unit.
Spec parse_spec(const char16_t*& p, ArgumentSource& source) {
    Spec spec;
    // Flags may repeat and come in any order, so %0-5d sets both.
    for (;; ++p) {
        if (*p == u'-') {
            spec.left = true;
        } else if (*p == u'0') {
            spec.zero = true;
        } else {
            break;
        }
    }
    // A * width takes one int argument before the conversion's own argument. When that argument is
    // missing or mismatched, the width is 0.
    if (*p == u'*') {
        long long given = 0;
        const int width = source.signed_number(Length::plain, given) == ArgumentSource::Outcome::value
                              ? static_cast<int>(std::clamp<long long>(given, INT_MIN, INT_MAX))
                              : 0;
        // A negative width means left alignment with its magnitude, so %*d given -4 pads on the
        // right to 4 units.
        if (width < 0) spec.left = true;
        // Negating in unsigned arithmetic keeps INT_MIN from overflowing.
        const unsigned long long magnitude = width < 0
                                                 ? 0ull - static_cast<unsigned long long>(width)
                                                 : static_cast<unsigned long long>(width);
        spec.width = static_cast<std::size_t>(std::min<unsigned long long>(magnitude, kMaxWidth));
        ++p;
    } else {
        while (*p >= u'0' && *p <= u'9') {
            // The cap is applied at every digit, so a long digit string cannot overflow width.
            spec.width = std::min(spec.width * 10 + static_cast<std::size_t>(*p - u'0'), kMaxWidth);
            ++p;
        }
    }
    // Only h, hh, l, ll and z are taken; any other letter is left for the conversion switch.
    if (*p == u'h') {
        ++p;
        spec.length = Length::h;
        if (*p == u'h') {
            ++p;
            spec.length = Length::hh;
        }
    } else if (*p == u'l') {
        ++p;
        spec.length = Length::l;
        if (*p == u'l') {
            ++p;
            spec.length = Length::ll;
        }
    } else if (*p == u'z') {
        ++p;
        spec.length = Length::z;
    }
    return spec;
}


// Copies plain units and handles each % by parsing its spec, then taking at most one argument from
// source, or two with *. A null format gives an empty text.
std::u16string format_from(const char16_t* fmt, ArgumentSource& source) {
    using Outcome = ArgumentSource::Outcome;
    std::u16string out;
    if (fmt == nullptr) return out;
    const char16_t* p = fmt;
    while (*p != 0) {
        if (*p != u'%') {
            out.push_back(*p++);
            continue;
        }
        // start keeps the '%' so that unknown or mismatched conversions can be copied as written.
        const char16_t* start = p++;
        const Spec spec = parse_spec(p, source);
        // A missing argument prints nothing; one of another kind leaves the conversion
        // as written.
        const auto literal = [&] { out.append(start, p + 1); };
        switch (*p) {
            // %% takes no argument and ignores any width.
            case u'%':
                out.push_back(u'%');
                break;
            case u's': {
                const char16_t* text = nullptr;
                const Outcome got = source.text(text);
                if (got == Outcome::mismatched) literal();
                if (got != Outcome::value) break;
                // Zero padding is not allowed for text, so a 0 flag pads with spaces here; %c
                // below does the same.
                emit_field(out, spec, {}, text != nullptr ? text : u"(null)", false);
                break;
            }
            case u'c': {
                long long value = 0;
                const Outcome got = source.signed_number(Length::plain, value);
                if (got == Outcome::mismatched) literal();
                if (got != Outcome::value) break;
                // Only the low 16 bits are kept, so %c writes exactly one UTF-16 unit.
                const char16_t unit = static_cast<char16_t>(value);
                emit_field(out, spec, {}, std::u16string_view(&unit, 1), false);
                break;
            }
            case u'd':
            case u'i': {
                long long value = 0;
                const Outcome got = source.signed_number(spec.length, value);
                if (got == Outcome::mismatched) literal();
                if (got != Outcome::value) break;
                // Negating as unsigned gives the magnitude even for LLONG_MIN.
                const unsigned long long magnitude =
                    value < 0 ? 0ull - static_cast<unsigned long long>(value)
                              : static_cast<unsigned long long>(value);
                // Zeros go after the sign: %05d given -42 prints -0042.
                emit_field(out, spec, value < 0 ? u"-" : u"", digits(magnitude, 10, false), true);
                break;
            }
            case u'u':
            case u'x':
            case u'X': {
                unsigned long long value = 0;
                const Outcome got = source.unsigned_number(spec.length, value);
                if (got == Outcome::mismatched) literal();
                if (got != Outcome::value) break;
                // %x and %X differ only in letter case; there is no 0x prefix and no precision.
                emit_field(out, spec, {}, digits(value, *p == u'u' ? 10 : 16, *p == u'X'), true);
                break;
            }
            default:
                // Unknown or cut-off conversion (%n among them): copied as it stands,
                // taking no argument.
                out.append(start, *p != 0 ? p + 1 : p);
                // p must not step past the terminator, so the loop ends here; a format ending in
                // %5 is copied as %5.
                if (*p == 0) continue;
                break;
        }
        ++p;
    }
    return out;
}

// Copies text with a terminator when it fits in capacity units and returns its length. Otherwise
// it writes as much as fits, still terminated, and returns -1. With capacity 4 and six units,
// three are kept.
int copy_bounded(const std::u16string& text, char16_t* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0) return -1;
    if (text.size() < capacity && text.size() <= static_cast<std::size_t>(INT_MAX)) {
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return static_cast<int>(text.size());
    }
    // If the last kept unit is a high surrogate it is dropped as well, so capacity 4 over a pair
    // at units 2 and 3, counted from zero, keeps two units.
    std::size_t keep = std::min(capacity - 1, text.size());
    // Never leave half of a surrogate pair at the cut.
    if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(keep), buffer);
    buffer[keep] = 0;
    return -1;
}

}  // namespace

// Works on a va_copy, so the caller's args is not advanced and can be used again.
std::u16string vformat(const char16_t* fmt, va_list args) {
    va_list ap;
    va_copy(ap, args);
    VaListSource source(ap);
    std::u16string out = format_from(fmt, source);
    va_end(ap);
    return out;
}

// Entries beyond those the format asks for are ignored.
std::u16string format_typed(const char16_t* fmt, const format_arg* args, std::size_t count) {
    TypedSource source(args, count);
    return format_from(fmt, source);
}

int format_typed_to(char16_t* buffer, std::size_t capacity, const char16_t* fmt, const format_arg* args,
                    std::size_t count) {
    // Returns -1 without formatting when there is nowhere to write.
    if (buffer == nullptr || capacity == 0) return -1;
    return copy_bounded(format_typed(fmt, args, count), buffer, capacity);
}

std::u16string format(const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::u16string out = vformat(fmt, args);
    va_end(args);
    return out;
}

// Returns the length written, or -1 when the text was cut or no buffer was given.
int vformat_to(char16_t* buffer, std::size_t capacity, const char16_t* fmt, va_list args) {
    if (buffer == nullptr || capacity == 0) return -1;
    return copy_bounded(vformat(fmt, args), buffer, capacity);
}

int format_to(char16_t* buffer, std::size_t capacity, const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int written = vformat_to(buffer, capacity, fmt, args);
    va_end(args);
    return written;
}

}  // namespace platform::text
