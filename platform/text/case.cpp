// Case mapping and case-insensitive comparison of UTF-16 units, independent of the
// process's locale: a unit maps to one unit (surrogates and unmapped units stay).
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/text/text.h"

namespace platform::text {
namespace {

// A run of units from first to last in which every stride-th unit, counted from first, maps by
// adding delta. The tables are searched by first, so they must be sorted by it.
struct CaseRun {
    std::uint16_t first;
    std::uint16_t last;
    std::uint8_t stride;
    std::int32_t delta;
};

#include "platform/text/case_table.inc"

template <std::size_t N>
char16_t map_unit(const CaseRun (&runs)[N], char16_t c) {
    // upper_bound finds the first run that starts after c; the run just before it is the only one
    // that can hold c.
    const auto after =
        std::upper_bound(std::begin(runs), std::end(runs), c,
                         [](char16_t unit, const CaseRun& run) { return unit < run.first; });
    if (after == std::begin(runs)) return c;
    const CaseRun& run = *std::prev(after);
    // Example: with first 10, last 20, stride 2 and delta 1, unit 14 maps to 15. Unit 13 is off
    // the stride and 21 is past last, so both stay.
    if (c > run.last || (c - run.first) % run.stride != 0) return c;
    return static_cast<char16_t>(c + run.delta);
}

}  // namespace

char16_t to_lower(char16_t c) {
    // ASCII letters differ by 32 and are handled without the table.
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    return map_unit(kLowerRuns, c);
}

char16_t to_upper(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    return map_unit(kUpperRuns, c);
}

std::u16string to_lower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) c = to_lower(c);
    return out;
}

std::u16string to_upper(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) c = to_upper(c);
    return out;
}

// Returns the difference of the first unequal folded units, so only its sign means anything; when
// one text is a prefix of the other, the shorter one is smaller.
int compare_no_case(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int la = to_lower(a[i]);
        const int lb = to_lower(b[i]);
        if (la != lb) return la - lb;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool equals_no_case(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && compare_no_case(a, b) == 0;
}

}  // namespace platform::text
