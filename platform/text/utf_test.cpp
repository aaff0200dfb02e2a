/*
 * Checks the UTF-8 and UTF-16 converters against tables of well-formed and ill-formed input, where
 * each maximal ill-formed subsequence becomes one U+FFFD. The decoding table is then replayed at
 * offsets around the 16-byte widening blocks and the 2048-unit output buffer, since those are
 * where the decoder changes path. Every scalar value must survive a round trip, and random bytes
 * must decode to text that encoding and decoding give back unchanged.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/text/text.h"

namespace platform::text {
namespace {

// The name tags a failing case in the assertion message.
struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

// Worked counts: F5 can start nothing, so each of its four bytes is its own replacement; E0 needs
// A0 to BF next, so in E0 80 AF all three bytes are replaced; a truncated E2 82 is one replacement
// because 82 was accepted before input ran out; in C3 C3 A9 the second C3 starts over and decodes
// with A9; ED allows only 80 to 9F, so ED 9F BF gives D7FF.
const Utf8Case kUtf8Cases[] = {
    {"empty", "", u""},
    {"ascii", "abc 123", u"abc 123"},
    {"two byte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
    {"three byte", "\xE2\x82\xAC", u"\u20AC"},
    {"four byte becomes a pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
    {"highest code", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
    {"embedded nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
    {"byte never used", "\xFF\xFE", u"\uFFFD\uFFFD"},
    {"lead beyond range", "\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"truncated at end", "ab\xE2\x82", u"ab\uFFFD"},
    {"truncated before ascii", "\xE2\x82(", u"\uFFFD("},
    {"truncated before new lead", "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
    {"overlong two byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"overlong three byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
    {"overlong four byte", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"encoded high surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"encoded low surrogate", "\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"last before surrogates", "\xED\x9F\xBF", u"\uD7FF"},
};

TEST(Utf8ToUtf16, DecodesAndReplacesIllFormedSequences) {
    for (const auto& c : kUtf8Cases) {
        EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.name;
    }
}

TEST(Utf8ToUtf16, ReadsTheSameWhereverASequenceFallsInALongAsciiText) {
    // Runs of ASCII are widened in blocks and the result is built in pieces of a few
    // thousand units: every case must read the same at each offset around those edges,
    // and the ASCII around it must come through whole.
    std::vector<std::size_t> offsets;
    // 0 to 40 straddles the 16- and 32-byte block edges; the next ranges straddle the first and
    // second output flushes near 2048 and 4096 units.
    for (std::size_t at = 0; at <= 40; ++at) offsets.push_back(at);
    for (std::size_t at = 2016; at <= 2056; ++at) offsets.push_back(at);
    for (std::size_t at = 4080; at <= 4100; ++at) offsets.push_back(at);
    for (const auto& c : kUtf8Cases) {
        for (const std::size_t before : offsets) {
            // Varies the trailing ASCII between 0 and 40 bytes: before 2016 gives 2016 % 41 = 7,
            // so 33 bytes follow.
            const std::size_t after = 40 - before % 41;
            const std::string text = std::string(before, 'x') + c.utf8 + std::string(after, 'y');
            const std::u16string expected =
                std::u16string(before, u'x') + c.utf16 + std::u16string(after, u'y');
            ASSERT_EQ(utf8_to_utf16(text), expected) << c.name << " after " << before;
        }
    }
    // Two-byte characters shift the units against the bytes, so a four-byte character
    // (two units) can fall anywhere against the end of a piece.
    for (std::size_t shift = 0; shift <= 16; ++shift) {
        // Runs from 2000 to 2064 put the four-byte character on either side of the 2048-unit
        // buffer end.
        for (std::size_t run = 2000; run <= 2064; ++run) {
            std::string text;
            std::u16string expected;
            for (std::size_t k = 0; k < shift; ++k) {
                // Each é is two bytes but one unit, so every one added moves the unit position one
                // place back against the byte position.
                text += "\xC3\xA9";
                expected += u'\u00E9';
            }
            text += std::string(run, 'x') + "\xF0\x9F\x98\x80" + "y";
            expected += std::u16string(run, u'x') + u"\xD83D\xDE00" + u"y";
            ASSERT_EQ(utf8_to_utf16(text), expected) << "shift " << shift << " run " << run;
        }
    }
    // Sizes just below, at and above 16, 32 and 2048, plus 6000 for several flushes.
    for (std::size_t size : {0, 1, 15, 16, 17, 31, 32, 33, 70, 2047, 2048, 2049, 6000}) {
        std::string text;
        std::u16string expected;
        for (std::size_t i = 0; i < size; ++i) {
            // i % 128 keeps every byte ASCII, NUL included, so the whole text goes through the
            // widening path.
            text.push_back(static_cast<char>(i % 128));
            expected.push_back(static_cast<char16_t>(i % 128));
        }
        ASSERT_EQ(utf8_to_utf16(text), expected) << "ascii of " << size;
    }
}

struct Utf16Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
};

// A high surrogate followed by another high is lone and replaced; the second high then pairs with
// the low.
const Utf16Case kUtf16Cases[] = {
    {"empty", u"", ""},
    {"mixed widths", u"a\u00E9\u20AC\xD83D\xDE00", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"lone high at end", u"a\xD800", "a\xEF\xBF\xBD"},
    {"lone high before ascii", u"\xD800z", "\xEF\xBF\xBDz"},
    {"lone low", u"\xDC00", "\xEF\xBF\xBD"},
    {"pair in wrong order", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"two highs then low", u"\xD800\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
};

TEST(Utf16ToUtf8, EncodesAndReplacesLoneSurrogates) {
    for (const auto& c : kUtf16Cases) {
        EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << c.name;
    }
}

TEST(Utf, EveryScalarValueRoundTrips) {
    std::u16string all;
    // Builds all 1,112,064 scalar values: 0x110000 codes minus the 2048 surrogate codes.
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        // Surrogate code points are not scalar values; encoded alone they would come back as
        // U+FFFD, not as themselves.
        if (code >= 0xD800 && code <= 0xDFFF) continue;
        if (code < 0x10000) {
            all.push_back(static_cast<char16_t>(code));
        } else {
            all.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
    }
    EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(all)), all);
}

// Whatever the bytes, the result is well-formed: encoding it again and decoding gives
// it back unchanged.
TEST(Utf, RandomBytesGiveWellFormedText) {
    // A fixed seed makes any failure repeat on the next run.
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 5000; ++round) {
        std::string bytes(static_cast<std::size_t>(length(random)), '\0');
        for (char& b : bytes) b = static_cast<char>(byte(random));
        const std::u16string decoded = utf8_to_utf16(bytes);
        // Well-formed text has no lone surrogates, so encoding then decoding it must give it back
        // exactly.
        EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(decoded)), decoded);
    }
}

}  // namespace
}  // namespace platform::text
