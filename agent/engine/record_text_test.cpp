/*
 * Tests record_text at the edges of its inline room: `sample` builds texts whose units change from
 * place to place, and `lengths` puts 0, 1, 13, 14, 15 and 40 units on both sides of the 14-unit
 * boundary. Each test reads capacity() and data() before and after a change, so it can tell
 * whether the room was kept or a new block was made. The tests cover copies and moves, assigning
 * from itself, empty views, clear, the length limit, comparisons and UTF-8 output.
 */
#include "agent/engine/record_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using bf::record_text;

// A text of `units` units that differ from one place to the next, so a copy that starts or
// ends in the wrong place shows.
std::u16string sample(std::size_t units, char16_t first = u'a') {
    std::u16string text;
    // Units run through 26 letters from `first` and then start again, so sample(3) is "abc" and
    // sample(28) ends in "ab".
    for (std::size_t i = 0; i < units; ++i) text += char16_t(first + i % 26);
    return text;
}

// Lengths on each side of the inline room and well past it.
const std::vector<std::size_t> lengths = {0,
                                          1,
                                          record_text::inline_units - 1,
                                          record_text::inline_units,
                                          record_text::inline_units + 1,
                                          40};

TEST(RecordText, AssigningAnyLengthOverAnyLengthGivesTheNewText) {
    for (std::size_t before : lengths) {
        for (std::size_t after : lengths) {
            SCOPED_TRACE(testing::Message() << before << " units, then " << after);
            record_text text(sample(before, u'A'));
            // Read before assigning so the checks below can tell reuse from a new block: from 40
            // units, room stays 40 for any `after`; from 0 units, room is 14 and 15 units gets a
            // heap block of exactly 15.
            const std::size_t room = text.capacity();
            const char16_t* block = text.data();
            text = sample(after);
            EXPECT_EQ(text.view(), sample(after));
            EXPECT_EQ(text.size(), after);
            EXPECT_GE(text.capacity(), after);
            if (after <= room) {  // the room it had serves: no new block
                EXPECT_EQ(text.capacity(), room);
                EXPECT_EQ(text.data(), block);
            } else {  // a block of exactly the new size
                EXPECT_EQ(text.capacity(), after);
            }
        }
    }
}

TEST(RecordText, CopiesAreIndependentAndMovesLeaveTheSourceEmptyAndUsable) {
    for (std::size_t units : lengths) {
        for (std::size_t target : lengths) {
            SCOPED_TRACE(testing::Message() << units << " units onto " << target);
            record_text source(sample(units));

            record_text copied(sample(target, u'A'));
            copied = source;
            source = u"changed after the copy";
            EXPECT_EQ(copied.view(), sample(units));

            source = sample(units);
            record_text moved(sample(target, u'A'));
            moved = std::move(source);
            EXPECT_EQ(moved.view(), sample(units));
            // The move takes the storage and sets the source's size word to 0, so the source is
            // empty and inline.
            EXPECT_TRUE(source.empty());  // a moved-from text is empty
            // Using the moved-from text again: units + 3 crosses 14 for 13 and up, so this also
            // puts the source back on the heap.
            source = sample(units + 3, u'K');
            EXPECT_EQ(source.view(), sample(units + 3, u'K'));
            EXPECT_EQ(moved.view(), sample(units));

            record_text built(std::move(moved));
            EXPECT_EQ(built.view(), sample(units));
            EXPECT_TRUE(moved.empty());
            const record_text built_copy(built);
            EXPECT_EQ(built_copy.view(), built.view());
        }
    }
}

TEST(RecordText, AssigningItselfOrAPartOfItselfKeepsTheUnits) {
    for (std::size_t units : {std::size_t{5}, record_text::inline_units, std::size_t{40}}) {
        SCOPED_TRACE(units);
        const std::u16string whole = sample(units);
        record_text text(whole);
        record_text& same = text;
        // Copy-assigning itself goes through assign's overlapping move, since its size always fits
        // its room.
        text = same;
        EXPECT_EQ(text.view(), whole);
        // Move-assigning itself hits the this != &other guard, so the storage is not released.
        text = std::move(same);
        EXPECT_EQ(text.view(), whole);
        // The tail over the head: source and target overlap.
        text.assign(text.view().substr(2));
        EXPECT_EQ(text.view(), whole.substr(2));
        // For 40 units: the tail step leaves 38, dropping the last leaves 37, which is
        // whole.substr(2, 37).
        text.assign(text.view().substr(0, text.size() - 1));
        EXPECT_EQ(text.view(), whole.substr(2, units - 3));
    }
}

TEST(RecordText, AnEmptyViewWithoutAddressEmptiesTheText) {
    for (std::size_t units : {std::size_t{5}, std::size_t{40}}) {
        record_text text(sample(units));
        // A default view has a null address and size 0; assign passes it to char_traits::move with
        // a count of 0.
        text = std::u16string_view();
        EXPECT_TRUE(text.empty());
        const record_text from_nothing{std::u16string_view()};
        EXPECT_EQ(from_nothing.view(), u"");
    }
}

TEST(RecordText, ClearKeepsTheRoomForTheNextText) {
    record_text text(sample(40));
    const char16_t* block = text.data();
    text.clear();
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.view(), u"");
    // clear() keeps the heap bit, so the 40-unit block stays and 30 units fit in it.
    EXPECT_EQ(text.capacity(), 40u);
    text = sample(30);
    EXPECT_EQ(text.data(), block);
    EXPECT_EQ(text.view(), sample(30));
}

TEST(RecordText, TooLongATextIsRefusedAndTheOldOneStays) {
    record_text text(u"kept");
    const char16_t unit = u'x';
    // The view is never read: the length is refused first. (Its length is kept from the
    // compiler, which would otherwise warn about the copy this never reaches.)
    volatile std::size_t too_long = record_text::max_size + 1;
    const std::u16string_view huge(&unit, too_long);
    EXPECT_THROW(text.assign(huge), std::length_error);
    EXPECT_EQ(text.view(), u"kept");
}

TEST(RecordText, ComparesAndSortsAsItsUnits) {
    const record_text name(u"Remote12");
    EXPECT_TRUE(name == u"Remote12");
    EXPECT_TRUE(u"Remote12" == name);
    EXPECT_TRUE(name == std::u16string(u"Remote12"));
    EXPECT_TRUE(name == record_text(u"Remote12"));
    EXPECT_TRUE(name != u"Remote1");
    EXPECT_TRUE(name != record_text(sample(40)));
    EXPECT_LT(record_text(u"a"), record_text(u"b"));
    EXPECT_LT(record_text(u"Remote1"), u"Remote12");

    std::vector<record_text> names = {sample(20, u'c'), u"b", sample(3, u'c'), u""};
    std::sort(names.begin(), names.end());
    // sample(3, u'c') is "cde", a prefix of sample(20, u'c'), so it sorts first.
    const std::vector<std::u16string> sorted = {u"", u"b", sample(3, u'c'), sample(20, u'c')};
    ASSERT_EQ(names.size(), sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(names[i].str(), sorted[i]);
}

TEST(RecordText, WritesUtf8) {
    std::ostringstream out;
    out << record_text(u"caf\u00e9 \U0001F600");
    // é becomes two bytes, and the character outside the 16-bit range, stored as a surrogate pair,
    // becomes four.
    EXPECT_EQ(out.str(), "caf\xc3\xa9 \xf0\x9f\x98\x80");
}

}  // namespace
