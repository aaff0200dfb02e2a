/*
 * Table-driven tests of dispatch_link and percent_decode. Each row fixes the kind and all four
 * text and flag fields, so a field filled for the wrong scheme also fails. The rows cover
 * exact-case schemes, empty rests, comma handling in checkbox:, rests kept undecoded, and URLs
 * whose scheme only resembles a host one.
 */
#include "host/link_dispatch.h"

#include <gtest/gtest.h>

namespace host {
namespace {

using Kind = LinkAction::Kind;

TEST(LinkDispatch, SchemesAreExactCaseAndRestsAsGiven) {
    struct Case {
        std::u16string url;
        Kind kind;
        std::u16string rest, product, id;
        bool checked;
    };
    // Rows whose kind is browse expect every field empty: dispatch_link fills nothing for them.
    const Case cases[] = {
        {u"app:Backup", Kind::app, u"Backup", u"Backup", u"", false},
        {u"app:My%20Product", Kind::app, u"My%20Product", u"My Product", u"", false},
        {u"app:Caf%C3%A9", Kind::app, u"Caf%C3%A9", u"Caf\u00e9", u"", false},
        {u"app:", Kind::app, u"", u"", u"", false},
        {u"App:Backup", Kind::browse, u"", u"", u"", false},
        {u"APP:Backup", Kind::browse, u"", u"", u"", false},
        {u"checkbox:opt1,true", Kind::checkbox, u"opt1,true", u"", u"opt1", true},
        {u"checkbox:opt1,TRUE", Kind::checkbox, u"opt1,TRUE", u"", u"opt1", false},
        {u"checkbox:opt1", Kind::checkbox, u"opt1", u"", u"opt1", false},
        {u"checkbox:,,opt1,,true", Kind::checkbox, u",,opt1,,true", u"", u"opt1", true},
        {u"checkbox:opt1,true,extra", Kind::checkbox, u"opt1,true,extra", u"", u"opt1", true},
        {u"checkbox:", Kind::checkbox, u"", u"", u"", false},
        {u"checkbox:,,,", Kind::checkbox, u",,,", u"", u"", false},
        {u"checkbox:a%20b,true", Kind::checkbox, u"a%20b,true", u"", u"a%20b", true},
        {u"Checkbox:opt1,true", Kind::browse, u"", u"", u"", false},
        {u"click:save,now", Kind::click, u"save,now", u"", u"", false},
        {u"click:save%2Cnow?x=a%20b", Kind::click, u"save%2Cnow?x=a%20b", u"", u"", false},
        {u"click:", Kind::click, u"", u"", u"", false},
        {u"CLICK:save", Kind::browse, u"", u"", u"", false},
        {u"file:///opt/q/html/index.html", Kind::browse, u"", u"", u"", false},
        {u"https://example.com/app:x", Kind::browse, u"", u"", u"", false},
        {u"index.html", Kind::browse, u"", u"", u"", false},
        {u"", Kind::browse, u"", u"", u"", false},
        {u"apps:Backup", Kind::browse, u"", u"", u"", false},
        {u"click:app:x", Kind::click, u"app:x", u"", u"", false},
    };
    for (const auto& c : cases) {
        // Every URL in the table is ASCII, so copying char16_t units into a std::string gives
        // readable trace text.
        SCOPED_TRACE(std::string(c.url.begin(), c.url.end()));
        const LinkAction a = dispatch_link(c.url);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.rest, c.rest);
        EXPECT_EQ(a.product, c.product);
        EXPECT_EQ(a.id, c.id);
        EXPECT_EQ(a.checked, c.checked);
    }
}

// Malformed escapes survive byte for byte, and decoding accepts both letter cases.
TEST(LinkDispatch, PercentDecodingLeavesMalformedEscapes) {
    EXPECT_EQ(percent_decode(u"a%2"), u"a%2");
    // "%zz" is kept and scanning resumes at the first 'z', so the following "%41" still decodes to
    // 'A'.
    EXPECT_EQ(percent_decode(u"a%zz%41"), u"a%zzA");
    EXPECT_EQ(percent_decode(u"%"), u"%");
    EXPECT_EQ(percent_decode(u"%2F%2e%2E"), u"/..");
    // A lone 0xFF byte is not valid UTF-8, so the conversion back yields U+FFFD.
    EXPECT_EQ(percent_decode(u"%FF"), u"\uFFFD");
}

}  // namespace
}  // namespace host
