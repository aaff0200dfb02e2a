/*
 * Checks command decoding from body to element text, from element text to name and attributes, and
 * through the attribute escapes with the NUL refusal. It also checks the reply side's escaping,
 * which must round-trip through decode_engine_escapes and leave no quote, angle bracket, "=" or
 * newline in a value, and the verdicts of is_utf8.
 */
#include "backupengine/command_decoding.h"

#include <gtest/gtest.h>

#include "backupengine/reply_element.h"

namespace backupengine {
namespace {

TEST(CommandDecoding, BodyGivesTheDecodedElement) {
    // Mirrors the run of spaces before "&date=", which command_from_body must trim from the
    // element.
    const std::string pad(26, ' ');
    struct Case {
        std::string body;
        std::optional<std::string> element;
    } cases[] = {
        {"&command=<status/>" + pad + "&date=Wed Dec  9 15:54:33 2026\n", "<status/>"},
        {"&command=<dir directory=\"/p/a%26b %23c %25d\"/>" + pad + "&date=x\n",
         "<dir directory=\"/p/a&b #c %d\"/>"},
        {"command=<x/>", "<x/>"},
        {"&command=<rule meta.data=\"/h/\xc3\xa9t\xc3\xa9\"/>" + pad + "&date=x",
         "<rule meta.data=\"/h/\xc3\xa9t\xc3\xa9\"/>"},
        {"&date=x", std::nullopt},
        {"&subcommand=<x/>", std::nullopt},
    };
    // The cases cover padding and date removal, and "%26", "%23" and "%25" decoded after the cut
    // at "&". They also cover a body with no leading "&", non-ASCII bytes kept as they are, and
    // two absent-field cases, one a "subcommand=" that must not match.
    for (const auto& c : cases) EXPECT_EQ(command_from_body(c.body), c.element) << c.body;
    // A "%" without two hex digits after it stays, and both hex letter cases decode.
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
    EXPECT_EQ(percent_decode("%3c%3E"), "<>");
}

TEST(CommandDecoding, ElementsAndTheirAttributes) {
    // Quoted values may hold spaces, ">", "|" and "/"; the unquoted "0" ends where "/>" begins.
    auto rule = parse_command_element(
        "<rule name=\"Group1\" quota.name=\"LocalPoolMetric\" meta.data=\"/a b/c>d|/e\" wait=0/>");
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->name, "rule");
    ASSERT_EQ(rule->attributes.size(), 4u);
    EXPECT_EQ(*rule->find("name"), "Group1");
    EXPECT_EQ(*rule->find("meta.data"), "/a b/c>d|/e");
    EXPECT_EQ(*rule->find("wait"), "0");
    EXPECT_EQ(rule->find("data"), nullptr);
    EXPECT_EQ(*rule->find("quota.name"), "LocalPoolMetric");

    auto bare = parse_command_element("<get-database/>");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->name, "get-database");
    EXPECT_FALSE(bare->has_attributes());
    auto empty_value = parse_command_element("<rule-bind name=\"ChangeJournal\" action=\"\"/>");
    ASSERT_TRUE(empty_value);
    EXPECT_EQ(*empty_value->find("action"), "");

    // In order: no "<" at all, twice, then an empty name, an unclosed quote, a key with no "=",
    // text after the element, and an empty key.
    for (const char* malformed : {"", "status", "<>", "<dir directory=\"/p/>", "<a b/>",
                                  "<a x=\"1\"/> trailing", "<a =\"1\"/>"})
        EXPECT_FALSE(parse_command_element(malformed)) << malformed;
}

TEST(CommandDecoding, AttributeValuesAreDecodedAndANulIsRefused) {
    // "%253D" decodes only once, to "%3D", and the bare "%" in "100%" is kept.
    auto element = parse_command_element("<dir directory=\"/p/eq%3Ddir/pct%253D\" x=\"100%\"/>");
    ASSERT_TRUE(element);
    EXPECT_EQ(decode_attribute_values(*element), std::nullopt);
    EXPECT_EQ(*element->find("directory"), "/p/eq=dir/pct%3D");
    EXPECT_EQ(*element->find("x"), "100%");
    // "/pool/a%00/b" would purge "/pool/a".
    element = parse_command_element("<purge-file x=\"1\" filename=\"/pool/a%00/b\"/>");
    ASSERT_TRUE(element);
    EXPECT_EQ(decode_attribute_values(*element), "filename");
}

TEST(ReplyElement, ValuesCannotBreakOutOfTheirQuotes) {
    EXPECT_EQ(reply_element("file").add("filename", "a.doc").add("size", std::int64_t{12}).text(),
              "<file filename=\"a.doc\" size=\"12\"/>");
    // A value trying to close its quote and start a new element comes out with its quote, "<" and
    // "=" percent-encoded.
    EXPECT_EQ(reply_element("x").add("src", "a\"b<error result=\"1\"").text(),
              "<x src=\"a%22b%3Cerror result%3D%221%22\"/>");
    EXPECT_EQ(error_reply(5100, "unknown command: foo"),
              "<error result=\"5100\" msg=\"unknown command: foo\"/>");
    // Whatever a value holds, it reads back as itself and forges no attribute.
    for (std::string value : {"a=b", "size=\"9\" mtime=1", "x/>y", "%41%", "line\nbreak", "100%25",
                              "<p>x", "\xf0\x9f\x98\x80 &#"}) {
        std::string escaped = escape_attribute_value(value);
        EXPECT_EQ(escaped.find_first_of("\"<>=\n"), std::string::npos) << escaped;
        EXPECT_EQ(decode_engine_escapes(escaped), value);
    }
    // A "%" the engine did not write stays as it is.
    EXPECT_EQ(decode_engine_escapes("50%41 %zz %"), "50%41 %zz %");
    for (const char* text : {"plain", "r\xc3\xa9sum\xc3\xa9", "\xf0\x9f\x98\x80"})
        EXPECT_TRUE(is_utf8(text)) << text;
    // Each malformed byte sequence here must be refused.
    for (const char* text : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"})
        EXPECT_FALSE(is_utf8(text)) << text;
}

}  // namespace
}  // namespace backupengine
