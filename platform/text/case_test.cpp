/*
 * Tests the locale-independent case functions. Known letter pairs must map both ways and stay put
 * when already in the target case. Units without a simple one-unit mapping, surrogate halves among
 * them, must stay unchanged, and whole texts map unit by unit. Comparison orders texts by their
 * lower-case fold, and the results must not change when the global locale is C.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "platform/text/text.h"

namespace platform::text {
namespace {

struct CasePair {
    char16_t upper;
    char16_t lower;
};

const CasePair kPairs[] = {
    {u'A', u'a'},           {u'Z', u'z'},           {u'\u00C0', u'\u00E0'}, {u'\u00C9', u'\u00E9'},
    {u'\u00DE', u'\u00FE'}, {u'\u0100', u'\u0101'}, {u'\u017D', u'\u017E'}, {u'\u0178', u'\u00FF'},
    {u'\u0391', u'\u03B1'}, {u'\u03A9', u'\u03C9'}, {u'\u0401', u'\u0451'}, {u'\u0410', u'\u0430'},
    {u'\u042F', u'\u044F'},
};

TEST(Case, MapsLetterPairsBothWays) {
    // Lowering a lower-case unit or raising an upper-case one must change nothing.
    for (const auto& pair : kPairs) {
        EXPECT_EQ(to_lower(pair.upper), pair.lower) << std::hex << int(pair.upper);
        EXPECT_EQ(to_upper(pair.lower), pair.upper) << std::hex << int(pair.lower);
        EXPECT_EQ(to_lower(pair.lower), pair.lower) << std::hex << int(pair.lower);
        EXPECT_EQ(to_upper(pair.upper), pair.upper) << std::hex << int(pair.upper);
    }
}

TEST(Case, LeavesUnitsWithoutSimpleMappingAlone) {
    for (char16_t c : {u'0', u'@', u'[', u'_', u'\u00D7', u'\u00F7', u'\u00DF', u'\u4E2D',
                       u'\xD83D', u'\xDE00', u'\uFFFD'}) {
        EXPECT_EQ(to_lower(c), c) << std::hex << int(c);
        EXPECT_EQ(to_upper(c), c) << std::hex << int(c);
    }
}

TEST(Case, MapsWholeTexts) {
    EXPECT_EQ(to_upper(u"Fichier \u00E9t\u00E9 \u043F\u0443\u0442\u044C"),
              u"FICHIER \u00C9T\u00C9 \u041F\u0423\u0422\u042C");
    EXPECT_EQ(to_lower(u"C:\\PROGRAM FILES\\\u00C9T\u00C9"), u"c:\\program files\\\u00E9t\u00E9");
    EXPECT_EQ(to_upper(u""), u"");
}

TEST(Case, DoesNotDependOnTheGlobalLocale) {
    const char* before = std::setlocale(LC_ALL, nullptr);
    // setlocale's returned text may be overwritten by the next call, so it is copied before
    // switching to C.
    const std::string saved = before != nullptr ? before : "C";
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(to_lower(u'\u00C9'), u'\u00E9');
    EXPECT_EQ(to_upper(u'\u044F'), u'\u042F');
    EXPECT_TRUE(equals_no_case(u"\u00C9COLE", u"\u00E9cole"));
    std::setlocale(LC_ALL, saved.c_str());
}

// compare_no_case returns a difference, not -1, 0 or 1, so the tests compare only its sign.
int sign(int value) { return (value > 0) - (value < 0); }

struct CompareCase {
    std::u16string a;
    std::u16string b;
    int expected_sign;
};

const CompareCase kCompareCases[] = {
    {u"", u"", 0},
    {u"abc", u"ABC", 0},
    {u"FilePathSrv.exe", u"filepathsrv.EXE", 0},
    {u"\u00C9COLE", u"\u00E9cole", 0},
    {u"\u0416\u0423\u041A", u"\u0436\u0443\u043A", 0},
    {u"abc", u"abd", -1},
    {u"ABD", u"abc", 1},
    {u"ab", u"abc", -1},
    {u"abc", u"AB", 1},
    {u"", u"a", -1},
    // Folding to lower case puts '_' (0x5F) before letters; folding to upper would not.
    {u"_", u"a", -1},
    {u"A", u"_", 1},
};

TEST(Case, ComparesFoldedToLowerCase) {
    for (const auto& c : kCompareCases) {
        EXPECT_EQ(sign(compare_no_case(c.a, c.b)), c.expected_sign);
        // Swapping the operands must flip the sign, and equals_no_case must agree with a zero
        // result.
        EXPECT_EQ(sign(compare_no_case(c.b, c.a)), -c.expected_sign);
        EXPECT_EQ(equals_no_case(c.a, c.b), c.expected_sign == 0);
    }
}

}  // namespace
}  // namespace platform::text
