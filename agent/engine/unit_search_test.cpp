#include "agent/engine/unit_search.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UnitSearch, FindsTheFirstAtEveryPositionAroundBlockEdges) {
    // Blocks of sixteen units are searched at once: place the unit at every offset of the
    // first blocks and the tail, a second one three units later, and search from the
    // start, from the first and from just past it.
    using search = std::size_t (*)(std::u16string_view, std::size_t);
    const struct {
        const char* name;
        search find;
        char16_t second;  // what stands three units after the first find
    } searches[] = {
        {"find_unit <", [](std::u16string_view t, std::size_t from) { return bf::find_unit(t, u'<', from); }, u'<'},
        {"find_unit_of > <",
         [](std::u16string_view t, std::size_t from) { return bf::find_unit_of(t, u'>', u'<', from); }, u'>'},
        {"find_unit_of < >",
         [](std::u16string_view t, std::size_t from) { return bf::find_unit_of(t, u'<', u'>', from); }, u'>'},
    };
    for (const auto& s : searches) {
        for (std::size_t size = 0; size <= 40; ++size) {
            for (std::size_t at = 0; at < size; ++at) {
                std::u16string text(size, u'a');
                text[at] = u'<';
                if (at + 3 < size) text[at + 3] = s.second;
                SCOPED_TRACE(testing::Message() << s.name << " size " << size << " at " << at);
                EXPECT_EQ(s.find(text, 0), at);
                EXPECT_EQ(s.find(text, at), at);
                EXPECT_EQ(s.find(text, at + 1), at + 3 < size ? at + 3 : std::u16string_view::npos);
            }
            EXPECT_EQ(s.find(std::u16string(size, u'a'), 0), std::u16string_view::npos) << s.name;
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
