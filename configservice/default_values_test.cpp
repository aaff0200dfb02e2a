/*
 * Feeds one configuration text to default_values::parse and checks lookups by folded key, covering
 * a byte order mark, comments, CRLF endings, spaces around keys, values holding '=', empty values,
 * lines without '=' or without a key, a repeated key and non-ASCII text.
 */
#include "configservice/default_values.h"

#include <gtest/gtest.h>

#include <vector>

namespace configservice {
namespace {

struct Lookup {
    const char16_t* section;
    const char16_t* key;
    std::optional<std::u16string> expected;
};

TEST(DefaultValues, ReadsSectionsAndKeysOfAConfigurationText) {
    default_values defaults;
    defaults.parse(
        "\xEF\xBB\xBF"
        "top=before any section\n"
        "; a comment\n"
        "# another\n"
        "[General]\r\n"
        "  Colour = blue  \r\n"
        "Equation=a=b\n"
        "empty=\n"
        "no equals sign\n"
        "=no key\n"
        "[ Other ]\n"
        "colour=red\n"
        "colour=green\n"
        "Gr\xC3\xBC\xC3\x9F" "e=\xF0\x9F\x98\x80\n",
        u"Backup", u"Settings");
    // The sections and keys are spelled in other cases than in the text; folding makes them match.
    const std::vector<Lookup> cases = {
        {u"", u"top", u"before any section"},
        {u"general", u"COLOUR", u"blue"},
        {u"General", u"Equation", u"a=b"},
        {u"General", u"empty", u""},
        {u"General", u"no equals sign", std::nullopt},
        {u"Other", u"colour", u"green"},  // the later line wins
        {u"Other", u"Gr\u00fc\u00dfe", u"\U0001F600"},
    };
    for (const auto& c : cases) {
        // The streamed number is the key's length in code units, to tell the cases apart when one
        // fails.
        EXPECT_EQ(defaults.get(value_key::folded(u"Backup", u"Settings", c.section, c.key)), c.expected)
            << std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)).size();
    }
    // The same config, section and key under another product find nothing, because the product is
    // part of the key.
    EXPECT_EQ(defaults.get(value_key::folded(u"Other", u"Settings", u"General", u"Colour")), std::nullopt);
}

}  // namespace
}  // namespace configservice
