#pragma once
// Fast search for one UTF-16 unit: replies run to tens of megabytes and every pass over
// them is a search for "<", "=", ">" or a quote.
#include <cstddef>
#include <string_view>

namespace bf {

// Position of the first `unit` at or after `from`, or npos.
std::size_t find_unit(std::u16string_view text, char16_t unit, std::size_t from = 0);

}  // namespace bf
