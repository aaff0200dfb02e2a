#pragma once
// Fast search for one UTF-16 unit: replies run to tens of megabytes and every pass over
// them is a search for "<", "=", ">" or a quote. Inline, since most searches end within a
// few blocks and a call would cost as much as the search.
#include <bit>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bf {

// Position of the first `unit` at or after `from`, or npos.
inline std::size_t find_unit(std::u16string_view text, char16_t unit, std::size_t from = 0) {
    const std::size_t size = text.size();
    const char16_t* data = text.data();
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
    // Sixteen units at a time, one mask bit per unit.
    for (; i + 16 <= size; i += 16) {
        const __m128i low =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), wanted);
        const __m128i high = _mm_cmpeq_epi16(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 8)), wanted);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
    if (i + 8 <= size) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, wanted)));
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask)) / 2;
        i += 8;
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == unit) return i;
    }
    return std::u16string_view::npos;
}

// Position of the first `a` or `b` at or after `from`, or npos.
inline std::size_t find_unit_of(std::u16string_view text, char16_t a, char16_t b,
                                std::size_t from = 0) {
    const std::size_t size = text.size();
    const char16_t* data = text.data();
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i want_a = _mm_set1_epi16(static_cast<short>(a));
    const __m128i want_b = _mm_set1_epi16(static_cast<short>(b));
    for (; i + 16 <= size; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 8));
        const __m128i low_hits =
            _mm_or_si128(_mm_cmpeq_epi16(low, want_a), _mm_cmpeq_epi16(low, want_b));
        const __m128i high_hits =
            _mm_or_si128(_mm_cmpeq_epi16(high, want_a), _mm_cmpeq_epi16(high, want_b));
        const unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low_hits, high_hits)));
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == a || data[i] == b) return i;
    }
    return std::u16string_view::npos;
}

}  // namespace bf
