/*
 * Splits the "|"-joined list into views, edits that vector, and joins it again, so any edit also
 * drops the empty items of the text.
 */
#include "agent/list_text.h"

#include <algorithm>

#include "agent/engine/exceptions.h"

std::vector<std::u16string_view> split_items(std::u16string_view text) {
    std::vector<std::u16string_view> items;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find(u'|', start);
        if (end == std::u16string_view::npos) end = text.size();
        // Empty runs are skipped: "|A||B|" gives just "A" and "B".
        if (end > start) items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

std::u16string join_items(const std::vector<std::u16string_view>& items) {
    std::u16string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += u'|';
        text += items[i];
    }
    return text;
}

std::u16string with_item_added(std::u16string_view text, std::u16string_view item) {
    // The check comes before splitting, because once the item is joined in, its "|" could no
    // longer be told from a separator.
    if (item.find(u'|') != std::u16string_view::npos) {
        throw bf::invalid_command(
            "A path holding \"|\" cannot be put in the list: the engine separates the items with "
            "\"|\"");
    }
    // The views point into text and item; join_items copies them before either goes away.
    auto items = split_items(text);
    // Only the new item is kept from repeating; duplicates already in the text stay.
    if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
    return join_items(items);
}

std::u16string with_item_removed(std::u16string_view text, std::u16string_view item) {
    auto items = split_items(text);
    // Removes every equal item, so "A|B|A" without "A" gives "B".
    std::erase(items, item);
    return join_items(items);
}
