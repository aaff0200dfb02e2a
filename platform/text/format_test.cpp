/*
 * Checks the UTF-16 printf-style formatter from four sides: the variadic form against a table of
 * expected texts, the va_list forms through small variadic wrappers, the bounded form inside a
 * buffer fenced by guard units that show any write past its capacity, and the typed form over
 * lists of format_arg. Each table is evaluated while it is built, then compared in a loop, so one
 * failing case does not hide the others.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/text/text.h"

namespace platform::text {
namespace {

// The formatted text is produced when the table is initialised, so each row holds an already
// computed result beside the text it must equal.
struct FormatCase {
    std::u16string actual;
    std::u16string expected;
};

TEST(Format, Conversions) {
    // A typed null pointer, so %s receives a null const char16_t* through the variable arguments;
    // the formatter prints "(null)" for it.
    const char16_t* null_text = nullptr;
    // Worked edge cases: %u of -1 shows the 32-bit pattern 4294967295; %05d of -42 puts the sign
    // before the zeros, giving five units "-0042"; '-' beats '0' in %-05d; %05s pads with spaces
    // because '0' pads numbers only; a width is a minimum, so %2d leaves 12345 whole; %*d takes
    // the width argument before the value (4 then 1 gives "   1"); %5q is copied with its width
    // and leaves 3 for the later %d.
    const FormatCase cases[] = {
        {format(u"plain"), u"plain"},
        {format(u""), u""},
        {format(u"%s=%d", u"count", 42), u"count=42"},
        {format(u"[%s]", null_text), u"[(null)]"},
        {format(u"%s", u"\u00E9t\u00E9 \xD83D\xDE00"), u"\u00E9t\u00E9 \xD83D\xDE00"},
        {format(u"%d %d %d", 0, -7, INT_MIN), u"0 -7 -2147483648"},
        {format(u"%d", INT_MAX), u"2147483647"},
        {format(u"%u", UINT_MAX), u"4294967295"},
        {format(u"%u", -1), u"4294967295"},
        {format(u"%x %X", 0xBEEFu, 0xBEEFu), u"beef BEEF"},
        {format(u"%x", 0u), u"0"},
        {format(u"100%%"), u"100%"},
        {format(u"%02d:%02d", 7, 45), u"07:45"},
        {format(u"%5u|", 42u), u"   42|"},
        {format(u"%-5u|", 42u), u"42   |"},
        {format(u"%05d", -42), u"-0042"},
        {format(u"%5d", -42), u"  -42"},
        {format(u"%-05d|", -42), u"-42  |"},
        {format(u"%08X", 0xABCu), u"00000ABC"},
        {format(u"%2d", 12345), u"12345"},
        {format(u"%-8s|%6s", u"left", u"right"), u"left    | right"},
        {format(u"%05s", u"ab"), u"   ab"},
        {format(u"%*d|%-*d|", 4, 1, 3, 2), u"   1|2  |"},
        {format(u"%c%c", u'o', u'k'), u"ok"},
        {format(u"%ld %lu %llx %zu", -5L, 5UL, 0x123456789ABCull, std::size_t{77}),
         u"-5 5 123456789abc 77"},
        // Unknown conversions stand as written and take no argument.
        {format(u"%q %d", 3), u"%q 3"},
        {format(u"%5q %d", 3), u"%5q 3"},
        {format(u"end %"), u"end %"},
        {format(u"end %05"), u"end %05"},
    };
    // EXPECT_EQ keeps going after a mismatch, so one run reports every failing row.
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

// A null format yields empty text instead of being read.
TEST(Format, NullFormatGivesEmptyText) { EXPECT_EQ(format(nullptr), u""); }

// Hands its own va_list to vformat, so the test shows vformat reads the caller's arguments; va_end
// must pair with va_start before returning.
std::u16string forward(const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::u16string text = vformat(fmt, args);
    va_end(args);
    return text;
}

// The same for vformat_to, passing its written-unit count back unchanged.
int forward_to(char16_t* buffer, std::size_t capacity, const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int written = vformat_to(buffer, capacity, fmt, args);
    va_end(args);
    return written;
}

TEST(Format, VaListVariantsTakeTheCallersArguments) {
    EXPECT_EQ(forward(u"%s-%u-%x", u"a", 10u, 255u), u"a-10-ff");
    char16_t buffer[16];
    // "n -3" is four units and fits in sixteen with its terminator, so the count comes back
    // instead of -1.
    EXPECT_EQ(forward_to(buffer, 16, u"%s %d", u"n", -3), 4);
    EXPECT_EQ(std::u16string(buffer), u"n -3");
}

// The buffer is surrounded by guard units that must survive every call.
class BoundedFormat : public ::testing::Test {
  protected:
    // A unit value that none of these tests expect to be written, so finding anything else in a
    // guard slot means the formatter wrote there.
    static constexpr char16_t kGuard = 0xAAAA;
    static constexpr std::size_t kRoom = 32;

    void SetUp() override { std::fill(std::begin(storage_), std::end(storage_), kGuard); }
    // The buffer starts one unit in, leaving storage_[0] as a guard against writes before the
    // buffer.
    char16_t* buffer() { return storage_ + 1; }
    void expect_guards_after(std::size_t capacity) {
        EXPECT_EQ(storage_[0], kGuard);
        // Buffer index `capacity` is storage index capacity + 1, so for capacity 8 the slots
        // storage_[9] to storage_[33] must all still be guards; the message reports the buffer
        // index.
        for (std::size_t i = capacity + 1; i < std::size(storage_); ++i) {
            ASSERT_EQ(storage_[i], kGuard) << "written past capacity at " << i - 1;
        }
    }

    // kRoom + 2 = 34 units: one guard before and at least one after the largest capacity.
    char16_t storage_[kRoom + 2];
};

TEST_F(BoundedFormat, FitsOrCutsWithinCapacity) {
    struct Case {
        std::size_t capacity;
        int expected_result;
        std::u16string expected_text;
    };
    // "id=00042" is 8 units: capacity 9 fits it plus the terminator and returns 8; capacity 8
    // keeps 7 units "id=0004" and returns -1; capacity 1 leaves room only for the terminator.
    const Case cases[] = {
        {kRoom, 8, u"id=00042"}, {9, 8, u"id=00042"}, {8, -1, u"id=0004"},
        {4, -1, u"id="},         {1, -1, u""},
    };
    for (const auto& c : cases) {
        // The previous case left text in the buffer, so the guards are laid down again before each
        // case.
        SetUp();
        EXPECT_EQ(format_to(buffer(), c.capacity, u"id=%05d", 42), c.expected_result) << c.capacity;
        EXPECT_EQ(std::u16string(buffer()), c.expected_text) << c.capacity;
        expect_guards_after(c.capacity);
    }
}

TEST_F(BoundedFormat, ZeroCapacityOrNoBufferWritesNothing) {
    // With capacity 0 there is no room even for the terminator, so nothing is written and the
    // guard check starts at storage_[1].
    EXPECT_EQ(format_to(buffer(), 0, u"x"), -1);
    expect_guards_after(0);
    EXPECT_EQ(format_to(nullptr, 10, u"x"), -1);
}

TEST_F(BoundedFormat, EmptyResultNeedsOnlyTheTerminator) {
    // An empty result needs only the terminator, so capacity 1 is enough and counts as complete
    // (0, not -1).
    EXPECT_EQ(format_to(buffer(), 1, u""), 0);
    EXPECT_EQ(buffer()[0], 0);
    expect_guards_after(1);
}

TEST_F(BoundedFormat, CutNeverSplitsASurrogatePair) {
    // Capacity 3 leaves two units for text: "a" plus the high surrogate would fit, but that would
    // split the pair, so the cut falls after "a".
    EXPECT_EQ(format_to(buffer(), 3, u"a%s", u"\xD83D\xDE00"), -1);
    EXPECT_EQ(std::u16string(buffer()), u"a");
    expect_guards_after(3);
}

TEST_F(BoundedFormat, LongExpansionIsCut) {
    // %100d of 1 is 99 spaces and a '1'; capacity 32 keeps the first 31 spaces plus the
    // terminator.
    EXPECT_EQ(format_to(buffer(), kRoom, u"%100d", 1), -1);
    EXPECT_EQ(std::u16string(buffer()), std::u16string(kRoom - 1, u' '));
    expect_guards_after(kRoom);
}

}  // namespace
}  // namespace platform::text

namespace platform::text {
namespace {

// Turns an initializer list into the pointer and count that format_typed takes; the list's array
// lives until the whole call has finished.
std::u16string typed(const char16_t* fmt, std::initializer_list<format_arg> args) {
    return format_typed(fmt, args.begin(), args.size());
}

TEST(TypedFormat, TakesOnlyTheArgumentsGivenAndOfTheirKind) {
    // Traces: %u of int -1 shows its own 32-bit width (4294967295), %x of int64 -1 shows sixteen
    // f's; %hhu keeps 300 rather than 44 because modifiers are ignored; in "%s then %d" the %s
    // refuses 5 and still uses it up, so %d meets the text and also stays as written; %n is
    // unknown and leaves "a" for %s.
    const FormatCase cases[] = {
        {typed(u"%s=%d", {u"count", 42}), u"count=42"},
        {typed(u"%u %x %d", {-1, std::int64_t{-1}, -2147483647 - 1}), u"4294967295 ffffffffffffffff -2147483648"},
        {typed(u"%05d|%-4s|", {-42, u"ab"}), u"-0042|ab  |"},
        {typed(u"%ld %hhu", {7, 300}), u"7 300"},  // the argument's type decides
        {typed(u"[%s] [%s] [%d]", {u"one"}), u"[one] [] []"},
        {typed(u"%s then %d", {5, u"text"}), u"%s then %d"},
        {typed(u"%n %s", {u"a"}), u"%n a"},
        {typed(u"100%% %s", {std::u16string(u"\U0001F600")}), u"100% \U0001F600"},
        {typed(nullptr, {u"a"}), u""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(TypedFormat, BoundedFormCutsAtCapacityWithoutSplittingAPair) {
    char16_t buffer[5];
    // Six units: a, b, the two halves of the pair, c, d.
    const format_arg args[] = {u"ab\U0001F600cd"};
    // Capacity 4 leaves three text units; "ab" plus the high surrogate would split the pair, so
    // only "ab" is kept.
    EXPECT_EQ(format_typed_to(buffer, 4, u"%s", args, 1), -1);
    EXPECT_EQ(std::u16string(buffer), u"ab");
    // With a count of 0 the %s has no argument and prints nothing, leaving "xx".
    EXPECT_EQ(format_typed_to(buffer, 5, u"x%sx", args, 0), 2);
    EXPECT_EQ(std::u16string(buffer), u"xx");
    EXPECT_EQ(format_typed_to(nullptr, 5, u"x", args, 0), -1);
}

}  // namespace
}  // namespace platform::text
