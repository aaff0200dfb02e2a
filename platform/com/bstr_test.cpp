/*
 * Checks BSTR lengths, null handling, zero-filled and odd-sized allocations, reallocation from a
 * string's own text, the owning bstr wrapper, task-memory allocation and return_bstr.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/task_memory.h"
#include "platform/registry/testing/temp_home.h"

namespace {

// Each test has its own QUORVEX_HOME, whether or not it reaches the registry.
using BstrTest = platform::registry::testing::TempHomeTest;
using TaskMemoryTest = platform::registry::testing::TempHomeTest;

TEST_F(BstrTest, LengthsCountUnitsAndBytesIncludingEmbeddedNuls) {
    const char16_t text[] = {u'a', u'\0', u'b', u'c'};
    BSTR b = SysAllocStringLen(text, 4);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 4u);
    // Four units of two bytes each give 8 bytes.
    EXPECT_EQ(SysStringByteLen(b), 8u);
    EXPECT_EQ(com::bstr_view(b), std::u16string_view(text, 4));
    // Index 4 lies just past the text and is readable because the allocation adds terminator
    // bytes.
    EXPECT_EQ(b[4], u'\0');  // terminated after the whole text
    SysFreeString(b);
}

TEST_F(BstrTest, SysAllocStringStopsAtTheTerminator) {
    BSTR b = SysAllocString(u"hello");
    EXPECT_EQ(SysStringLen(b), 5u);
    EXPECT_EQ(std::u16string(b), u"hello");
    SysFreeString(b);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST_F(BstrTest, NullCountsAsEmpty) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_TRUE(com::bstr_view(nullptr).empty());
    SysFreeString(nullptr);
    com::bstr none;
    EXPECT_TRUE(none.empty());
    // A null owner equals a real empty text, because comparison goes through views.
    EXPECT_EQ(none, com::bstr(u""));
}

TEST_F(BstrTest, NullSourceGivesZeroFilledTextOfTheAskedLength) {
    BSTR b = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(com::bstr_view(b), std::u16string_view(u"\0\0\0", 3));
    SysFreeString(b);
}

TEST_F(BstrTest, OddByteLengthsKeepTheirSizeAndStayTerminated) {
    BSTR b = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(b, nullptr);
    // The byte length stays 3 even though that is not a whole number of units; SysStringLen rounds
    // it down to 1.
    EXPECT_EQ(SysStringByteLen(b), 3u);
    EXPECT_EQ(SysStringLen(b), 1u);
    EXPECT_EQ(reinterpret_cast<const char*>(b)[3], '\0');
    EXPECT_EQ(reinterpret_cast<const char*>(b)[4], '\0');
    SysFreeString(b);
}

TEST_F(BstrTest, ReallocationMayTakeItsOwnTextAsSource) {
    BSTR b = SysAllocString(u"abcdef");
    // b + 2 points inside b. The copy "cde" is made before the old text is freed.
    ASSERT_TRUE(SysReAllocStringLen(&b, b + 2, 3));
    EXPECT_EQ(com::bstr_view(b), u"cde");
    ASSERT_TRUE(SysReAllocString(&b, u"xy"));
    EXPECT_EQ(com::bstr_view(b), u"xy");
    SysFreeString(b);
}

TEST_F(BstrTest, OwnerCopiesMovesAndHandsOver) {
    com::bstr a = com::bstr::from_utf8("grüße");
    EXPECT_EQ(a.view(), u"grüße");
    EXPECT_EQ(a.utf8(), "grüße");
    com::bstr b = a;
    // Copying allocates a separate block with the same text.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a, b);
    com::bstr c = std::move(a);
    EXPECT_EQ(a.get(), nullptr);
    BSTR raw = c.detach();
    EXPECT_EQ(c.get(), nullptr);
    b.attach(raw);  // frees b's own text
    EXPECT_EQ(b.view(), u"grüße");
    *b.out() = SysAllocString(u"new");
    // out() freed the attached text before the new one was stored in its slot.
    EXPECT_EQ(b.view(), u"new");
}

TEST_F(TaskMemoryTest, AllocatesReallocatesAndFrees) {
    auto* p = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abc", 4);
    p = static_cast<char*>(CoTaskMemRealloc(p, 1000));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abc");
    // Reallocating to zero size frees the block and gives null.
    EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);  // frees
    void* empty = CoTaskMemAlloc(0);
    // A zero-byte request still returns a real pointer, which must be freed.
    EXPECT_NE(empty, nullptr);
    CoTaskMemFree(empty);
    CoTaskMemFree(nullptr);
}

}  // namespace

TEST_F(BstrTest, ReturnBstrFillsTheOutSlotOrSaysWhyNot) {
    BSTR out = nullptr;
    EXPECT_EQ(com::return_bstr(std::u16string_view(u"a\0b", 3), &out), S_OK);
    EXPECT_EQ(com::bstr_view(out), std::u16string_view(u"a\0b", 3));
    SysFreeString(out);

    out = nullptr;
    EXPECT_EQ(com::return_bstr(u"", &out), S_OK);
    ASSERT_NE(out, nullptr);  // a real, empty text
    EXPECT_EQ(SysStringLen(out), 0u);
    SysFreeString(out);

    EXPECT_EQ(com::return_bstr(u"x", nullptr), E_POINTER);

    // Too long to allocate: the length is refused before a unit is read.
    static const char16_t one = u'x';
    out = reinterpret_cast<BSTR>(0x1);  // whatever the caller left there is overwritten
    // 2^31 = 2147483648 units exceeds 4294967295 / 2 = 2147483647, so SysAllocStringLen refuses
    // without reading past the single unit.
    EXPECT_EQ(com::return_bstr(std::u16string_view(&one, std::size_t{1} << 31), &out),
              E_OUTOFMEMORY);
    // The garbage value left in the slot is replaced by null.
    EXPECT_EQ(out, nullptr);
}
