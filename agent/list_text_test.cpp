/*
 * Table tests of the "|" list helpers: splitting and joining, adding once, removing every
 * occurrence, and refusing an item that holds a bar.
 */
#include "agent/list_text.h"

#include <gtest/gtest.h>

#include "agent/engine/exceptions.h"

namespace {

// "|||" splits into nothing, and "C:/x y" shows that spaces, ":" and "/" stay inside an item.
TEST(ListText, SplitsAndJoinsOnBars) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string_view> items;
    };
    const Case cases[] = {
        {u"", {}},
        {u"|||", {}},
        {u"A", {u"A"}},
        {u"|A||B|", {u"A", u"B"}},
        {u"C:/x y|*.tmp", {u"C:/x y", u"*.tmp"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_items(c.text), c.items);
    }
    EXPECT_EQ(join_items({}), u"");
    EXPECT_EQ(join_items({u"A", u"B", u"C"}), u"A|B|C");
}

// The cases also check that both edits drop the empty items of the old text.
TEST(ListText, AddsOnceAndRemovesEveryOccurrence) {
    struct Case {
        bool add;
        std::u16string text;
        std::u16string item;
        std::u16string expected;
    };
    // Adding "A" to "|A||" finds it already there, yet the result is rewritten as plain "A".
    const Case cases[] = {
        {true, u"A|B", u"C", u"A|B|C"},
        {true, u"A|B", u"B", u"A|B"},
        {true, u"A|B", u"b", u"A|B|b"},  // case counts
        {true, u"", u"A", u"A"},
        {true, u"|A||", u"A", u"A"},
        {false, u"A|B|A", u"A", u"B"},
        {false, u"|A||B|", u"X", u"A|B"},
        {false, u"A", u"A", u""},
    };
    // The add flag picks which function the case runs, so one table covers both edits.
    for (const auto& c : cases) {
        EXPECT_EQ(c.add ? with_item_added(c.text, c.item) : with_item_removed(c.text, c.item),
                  c.expected);
    }
}

// "/a|b" would come back as the two items "/a" and "b": the engine would protect "/a".
TEST(ListText, ItemHoldingABarIsRefused) {
    EXPECT_THROW(with_item_added(u"A", u"/a|b"), bf::invalid_command);
    // Even an item made of a single "|" is refused before the list is looked at.
    EXPECT_THROW(with_item_added(u"", u"|"), bf::invalid_command);
}

}  // namespace
