#pragma once
// The protection lists as the engine keeps them: items joined by "|".
#include <string>
#include <string_view>
#include <vector>

// The maximal runs of characters other than "|", in order (empty items vanish).
std::vector<std::u16string_view> split_items(std::u16string_view text);
// The items with "|" between them.
std::u16string join_items(const std::vector<std::u16string_view>& items);

// The list with `item` appended unless an item equals it (exactly, case included). An
// item holding "|" would be read back as several items, so it is refused
// (bf::invalid_command).
std::u16string with_item_added(std::u16string_view text, std::u16string_view item);
// The list without every item equal to `item`, the others in order.
std::u16string with_item_removed(std::u16string_view text, std::u16string_view item);
