// UTF-8 <-> UTF-16 conversion. Ill-formed input never throws: each maximal ill-formed
// subsequence becomes one U+FFFD, as Unicode recommends, so a reader of the result
// sees where the damage was without the rest of the text being lost.
#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text/text.h"

namespace platform::text {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// What a lead byte announces: how many continuation bytes follow and the range the
// first of them must lie in. The narrowed ranges exclude overlong forms, surrogates
// and codes above U+10FFFF. `trail` 0 marks a byte that cannot start a sequence.
struct Lead {
    int trail;
    std::uint32_t bits;
    unsigned char first_min;
    unsigned char first_max;
};

Lead classify(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return {1, b & 0x1Fu, 0x80, 0xBF};
    if (b == 0xE0) return {2, 0, 0xA0, 0xBF};
    if (b == 0xED) return {2, 0x0D, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {2, b & 0x0Fu, 0x80, 0xBF};
    if (b == 0xF0) return {3, 0, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {3, b & 0x07u, 0x80, 0xBF};
    if (b == 0xF4) return {3, 0x04, 0x80, 0x8F};
    return {0, 0, 0, 0};
}

// Copies the run of ASCII bytes at `in` as units to `out`, sixteen at a time, and returns
// how many it copied (a multiple of sixteen; the caller finishes the run byte by byte).
// Engine replies are mostly ASCII and run to megabytes.
std::size_t widen_ascii_run(const char* in, std::size_t size, char16_t* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(bytes) != 0) break;  // a byte with its high bit set
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#else
    (void)in;
    (void)size;
    (void)out;
#endif
    return i;
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view utf8) {
    // Never more units than bytes: one to three bytes give one unit, four give two, and a
    // replacement stands for at least one byte.
    std::u16string out;
    out.reserve(utf8.size());
    // Decoded into a small buffer that is appended when full, so the result is written
    // once instead of first being filled with zeros.
    constexpr std::size_t kBuffered = 2048;
    char16_t units[kBuffered];
    std::size_t o = 0;
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    const auto put = [&](std::uint32_t code) {
        if (code < 0x10000) {
            units[o++] = static_cast<char16_t>(code);
            return;
        }
        code -= 0x10000;
        units[o++] = static_cast<char16_t>(0xD800 + (code >> 10));
        units[o++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    };
    while (i < n) {
        if (kBuffered - o < 16) {
            out.append(units, o);
            o = 0;
        }
        const std::size_t room = kBuffered - o;
        const std::size_t run = widen_ascii_run(utf8.data() + i, std::min(n - i, room), units + o);
        i += run;
        o += run;
        if (i >= n) break;
        if (kBuffered - o < 2) continue;  // a code may take two units
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            units[o++] = b;
            ++i;
            continue;
        }
        const Lead lead = classify(b);
        ++i;
        if (lead.trail == 0) {
            put(kReplacement);
            continue;
        }
        std::uint32_t code = lead.bits;
        bool complete = true;
        for (int k = 0; k < lead.trail; ++k) {
            const unsigned char lo = k == 0 ? lead.first_min : 0x80;
            const unsigned char hi = k == 0 ? lead.first_max : 0xBF;
            if (i >= n) {
                complete = false;
                break;
            }
            const auto c = static_cast<unsigned char>(utf8[i]);
            if (c < lo || c > hi) {
                complete = false;  // the offending byte starts over
                break;
            }
            code = (code << 6) | (c & 0x3Fu);
            ++i;
        }
        put(complete ? code : kReplacement);
    }
    out.append(units, o);
    return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size() * 3 / 2);
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t c = utf16[i];
        if (is_high_surrogate(c) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
            const std::uint32_t code = 0x10000 + ((static_cast<std::uint32_t>(c) - 0xD800) << 10) +
                                       (utf16[i + 1] - 0xDC00);
            append_utf8(out, code);
            ++i;
        } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

}  // namespace platform::text
