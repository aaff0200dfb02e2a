// printf-style formatting over UTF-16 format texts.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/text/text.h"

namespace platform::text {
namespace {

// A width beyond this is a broken format, not a wish for gigabytes of padding.
constexpr std::size_t kMaxWidth = 100000;

enum class Length { plain, h, hh, l, ll, z };

struct Spec {
    bool left = false;
    bool zero = false;
    std::size_t width = 0;
    Length length = Length::plain;
};

void pad(std::u16string& out, std::size_t count, char16_t fill) { out.append(count, fill); }

void emit_field(std::u16string& out, const Spec& spec, std::u16string_view sign,
                std::u16string_view body, bool zero_allowed) {
    const std::size_t used = sign.size() + body.size();
    const std::size_t fill = spec.width > used ? spec.width - used : 0;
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

long long take_signed(va_list& ap, Length length) {
    switch (length) {
        case Length::hh:
            return static_cast<signed char>(va_arg(ap, int));
        case Length::h:
            return static_cast<short>(va_arg(ap, int));
        case Length::l:
            return va_arg(ap, long);
        case Length::ll:
            return va_arg(ap, long long);
        case Length::z:
            return static_cast<long long>(va_arg(ap, std::size_t));
        case Length::plain:
            break;
    }
    return va_arg(ap, int);
}

unsigned long long take_unsigned(va_list& ap, Length length) {
    switch (length) {
        case Length::hh:
            return static_cast<unsigned char>(va_arg(ap, unsigned));
        case Length::h:
            return static_cast<unsigned short>(va_arg(ap, unsigned));
        case Length::l:
            return va_arg(ap, unsigned long);
        case Length::ll:
            return va_arg(ap, unsigned long long);
        case Length::z:
            return va_arg(ap, std::size_t);
        case Length::plain:
            break;
    }
    return va_arg(ap, unsigned);
}

// Reads flags, width and length after a '%'; `p` ends on the conversion unit.
Spec parse_spec(const char16_t*& p, va_list& ap) {
    Spec spec;
    for (;; ++p) {
        if (*p == u'-') {
            spec.left = true;
        } else if (*p == u'0') {
            spec.zero = true;
        } else {
            break;
        }
    }
    if (*p == u'*') {
        const int width = va_arg(ap, int);
        if (width < 0) spec.left = true;
        const unsigned long long magnitude = width < 0
                                                 ? 0ull - static_cast<unsigned long long>(width)
                                                 : static_cast<unsigned long long>(width);
        spec.width = static_cast<std::size_t>(std::min<unsigned long long>(magnitude, kMaxWidth));
        ++p;
    } else {
        while (*p >= u'0' && *p <= u'9') {
            spec.width = std::min(spec.width * 10 + static_cast<std::size_t>(*p - u'0'), kMaxWidth);
            ++p;
        }
    }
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

}  // namespace

std::u16string vformat(const char16_t* fmt, va_list args) {
    std::u16string out;
    if (fmt == nullptr) return out;
    va_list ap;
    va_copy(ap, args);
    const char16_t* p = fmt;
    while (*p != 0) {
        if (*p != u'%') {
            out.push_back(*p++);
            continue;
        }
        const char16_t* start = p++;
        const Spec spec = parse_spec(p, ap);
        switch (*p) {
            case u'%':
                out.push_back(u'%');
                break;
            case u's': {
                const auto* text = va_arg(ap, const char16_t*);
                emit_field(out, spec, {}, text != nullptr ? text : u"(null)", false);
                break;
            }
            case u'c': {
                const char16_t unit = static_cast<char16_t>(va_arg(ap, int));
                emit_field(out, spec, {}, std::u16string_view(&unit, 1), false);
                break;
            }
            case u'd':
            case u'i': {
                const long long value = take_signed(ap, spec.length);
                const unsigned long long magnitude =
                    value < 0 ? 0ull - static_cast<unsigned long long>(value)
                              : static_cast<unsigned long long>(value);
                emit_field(out, spec, value < 0 ? u"-" : u"", digits(magnitude, 10, false), true);
                break;
            }
            case u'u':
                emit_field(out, spec, {}, digits(take_unsigned(ap, spec.length), 10, false), true);
                break;
            case u'x':
            case u'X':
                emit_field(out, spec, {}, digits(take_unsigned(ap, spec.length), 16, *p == u'X'),
                           true);
                break;
            default:
                // Unknown or cut-off conversion: copied as it stands, taking no argument.
                out.append(start, *p != 0 ? p + 1 : p);
                if (*p == 0) continue;
                break;
        }
        ++p;
    }
    va_end(ap);
    return out;
}

std::u16string format(const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::u16string out = vformat(fmt, args);
    va_end(args);
    return out;
}

int vformat_to(char16_t* buffer, std::size_t capacity, const char16_t* fmt, va_list args) {
    if (buffer == nullptr || capacity == 0) return -1;
    const std::u16string text = vformat(fmt, args);
    if (text.size() < capacity && text.size() <= static_cast<std::size_t>(INT_MAX)) {
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return static_cast<int>(text.size());
    }
    std::size_t keep = std::min(capacity - 1, text.size());
    // Never leave half of a surrogate pair at the cut.
    if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(keep), buffer);
    buffer[keep] = 0;
    return -1;
}

int format_to(char16_t* buffer, std::size_t capacity, const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int written = vformat_to(buffer, capacity, fmt, args);
    va_end(args);
    return written;
}

}  // namespace platform::text
