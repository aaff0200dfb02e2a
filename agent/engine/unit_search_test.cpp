#include "agent/engine/unit_search.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FindUnit, FindsFirstAtEveryPositionAroundBlockEdges) {
    // Blocks of eight units are searched at once; place the unit at every offset of the
    // first blocks and the tail, with and without a start position past earlier ones.
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            std::u16string text(size, u'a');
            text[at] = u'<';
            if (at + 3 < size) text[at + 3] = u'<';
            SCOPED_TRACE(testing::Message() << "size " << size << " at " << at);
            EXPECT_EQ(bf::find_unit(text, u'<'), at);
            EXPECT_EQ(bf::find_unit(text, u'<', at), at);
            EXPECT_EQ(bf::find_unit(text, u'<', at + 1),
                      at + 3 < size ? at + 3 : std::u16string_view::npos);
        }
        EXPECT_EQ(bf::find_unit(std::u16string(size, u'a'), u'<'), std::u16string_view::npos);
    }
}

TEST(FindUnitOf, FindsTheFirstOfEitherAtEveryPositionAroundBlockEdges) {
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            std::u16string text(size, u'a');
            text[at] = u'<';
            if (at + 3 < size) text[at + 3] = u'>';
            SCOPED_TRACE(testing::Message() << "size " << size << " at " << at);
            EXPECT_EQ(bf::find_unit_of(text, u'>', u'<'), at);
            EXPECT_EQ(bf::find_unit_of(text, u'<', u'>', at), at);
            EXPECT_EQ(bf::find_unit_of(text, u'<', u'>', at + 1),
                      at + 3 < size ? at + 3 : std::u16string_view::npos);
        }
    }
}

TEST(FindUnit, DoesNotMatchOtherUnitsSharingAByte) {
    const std::u16string text = u"\u3c00\u003d\u3c3c\u3e00<";
    EXPECT_EQ(bf::find_unit(text, u'<'), 4u);
    EXPECT_EQ(bf::find_unit(text, u'<', 10), std::u16string_view::npos);
    EXPECT_EQ(bf::find_unit_of(text, u'>', u'<'), 4u);
}

}  // namespace
