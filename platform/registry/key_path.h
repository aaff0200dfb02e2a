#pragma once
// Splitting and checking key paths and names, and the folded form used for lookups.
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry::detail {

inline constexpr std::size_t max_key_name_length = 255;
inline constexpr std::size_t max_value_name_length = 16383;

// Splits a '\'-separated path into its components. An empty path gives no
// components. Returns false for a leading '\', an empty component or a component
// that is too long; one trailing '\' is ignored.
bool split_key_path(std::u16string_view path, std::vector<std::u16string_view>& components);

bool is_valid_value_name(std::u16string_view name);

// The case-folded form of a name; equal for names that differ only in case.
std::u16string fold_name(std::u16string_view name);

// Names are stored as UTF-16 big-endian bytes: byte order then sorts like the units
// and no unit (not even a lone surrogate) is lost to a conversion.
std::string name_to_bytes(std::u16string_view name);
std::u16string name_from_bytes(const void* bytes, std::size_t size);

}  // namespace platform::registry::detail
