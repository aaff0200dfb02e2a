/*
 * Table checks of normalised_item_path: each case pairs an input with its expected spelling, and
 * every path holding a ".." segment must throw bf::invalid_command.
 */
#include "agent/item_path.h"

#include <gtest/gtest.h>

#include "agent/engine/exceptions.h"
#include "platform/text/text.h"

namespace {

// The last case shows that only a segment equal to ".." is refused; dots inside a name stay as
// they are.
TEST(NormalisedItemPath, DropsDotSegmentsAndRepeatedSlashes) {
    const struct {
        std::u16string path, normalised;
    } cases[] = {
        {u"/data/a.doc", u"/data/a.doc"},
        {u"//data/./a.doc", u"/data/a.doc"},
        {u"/data/sub/", u"/data/sub/"},
        {u"/data/sub/.", u"/data/sub/"},
        {u"/data//sub//", u"/data/sub/"},
        {u"/.", u"/"},
        {u"//./", u"/"},
        {u"/", u"/"},
        {u".", u""},
        {u"./", u""},
        {u"", u""},
        {u"data/./a", u"data/a"},
        {u"/a.b/..c/c..", u"/a.b/..c/c.."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalised_item_path(c.path), c.normalised)
            << platform::text::utf16_to_utf8(c.path);
    }
}

// "../" and "/a/../" show that a trailing slash does not hide the climbing segment.
TEST(NormalisedItemPath, RefusesAClimbingSegment) {
    for (const std::u16string path :
         {u"..", u"/..", u"/data/../x", u"/data/..", u"../", u"/a/../"}) {
        EXPECT_THROW(normalised_item_path(path), bf::invalid_command)
            << platform::text::utf16_to_utf8(path);
    }
}

}  // namespace
