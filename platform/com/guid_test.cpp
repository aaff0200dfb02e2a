/*
 * Tests GUID parsing, printing, ordering and hashing, and the string functions offered to API
 * callers. Well-formed text in either case, with or without braces, is accepted; malformed text is
 * refused without touching the output; printing is upper-case in braces and round-trips;
 * well-known interface ids print as expected.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "platform/com/activation.h"
#include "platform/com/task_memory.h"
#include "platform/com/unknown.h"
#include "platform/registry/testing/temp_home.h"

namespace {

// Each test has its own QUORVEX_HOME, whether or not it reaches the registry.
using GuidTest = platform::registry::testing::TempHomeTest;

// Built from text at compile time, so the field checks below also test com::guid itself.
constexpr GUID sample = com::guid("{B196B284-BAB4-101A-B69C-00AA00341D07}");

TEST_F(GuidTest, ParsesWellFormedTextsInEitherCase) {
    for (const char* text : {"{B196B284-BAB4-101A-B69C-00AA00341D07}",
                             "{b196b284-bab4-101a-b69c-00aa00341d07}",
                             "B196B284-BAB4-101A-B69C-00AA00341D07"}) {
        GUID parsed{};
        EXPECT_TRUE(com::parse_guid(std::string_view(text), parsed)) << text;
        EXPECT_EQ(parsed, sample) << text;
    }
    // Checks the split into fields directly, not only through equality: the first 8 digits in
    // Data1, then 4 and 4, then eight bytes of Data4.
    EXPECT_EQ(sample.Data1, 0xB196B284u);
    EXPECT_EQ(sample.Data2, 0xBAB4);
    EXPECT_EQ(sample.Data3, 0x101A);
    EXPECT_EQ(sample.Data4[0], 0xB6);
    EXPECT_EQ(sample.Data4[7], 0x07);
}

TEST_F(GuidTest, RejectsMalformedTextsAndLeavesTheResultAlone) {
    for (const char* text : {
             "",
             "{}",
             "{B196B284-BAB4-101A-B69C-00AA00341D07",   // no closing brace
             "B196B284-BAB4-101A-B69C-00AA00341D07}",   // no opening brace
             "(B196B284-BAB4-101A-B69C-00AA00341D07)",  // wrong brackets
             "{B196B284-BAB4-101A-B69C-00AA00341D0}",   // one digit short
             "{B196B284-BAB4-101A-B69C-00AA00341D077}",  // one digit long
             "{B196B284BAB4-101A-B69C-00AA00341D07-}",  // dash misplaced
             "{G196B284-BAB4-101A-B69C-00AA00341D07}",  // not hex
             "{B196B284-BAB4-101A-B69C-00AA00341D 7}",  // blank inside
             " {B196B284-BAB4-101A-B69C-00AA00341D07}",
         }) {
        // A sentinel in Data1 shows that a failed parse did not write even the result's first
        // field.
        GUID parsed = sample;
        parsed.Data1 = 42;
        EXPECT_FALSE(com::parse_guid(std::string_view(text), parsed)) << text;
        EXPECT_EQ(parsed.Data1, 42u) << text;
    }
}

TEST_F(GuidTest, PrintsUpperCaseInBracesAndRoundTrips) {
    const GUID lower = com::guid("{9bfbbc02-eff1-101a-84ed-00aa00341d07}");
    EXPECT_EQ(com::to_string(lower), "{9BFBBC02-EFF1-101A-84ED-00AA00341D07}");
    EXPECT_EQ(com::to_u16string(lower), u"{9BFBBC02-EFF1-101A-84ED-00AA00341D07}");
    EXPECT_EQ(com::to_string(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
    GUID back{};
    // Round-trips through UTF-16 to exercise the other parse_guid overload.
    ASSERT_TRUE(com::parse_guid(com::to_u16string(IID_IProvideClassInfo2), back));
    EXPECT_EQ(back, IID_IProvideClassInfo2);
}

TEST_F(GuidTest, OrdersAndHashesByValue) {
    GUID a = sample, b = sample;
    // Only the last byte differs, so the ordering must compare all the way to the end of Data4.
    b.Data4[7] = 0x08;
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < a);
    EXPECT_FALSE(a == b);
    // `a` appears twice, so the set holds two entries only if equal GUIDs hash and compare alike.
    std::unordered_set<GUID> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

TEST_F(GuidTest, WellKnownInterfaceIdsHaveTheirWindowsValues) {
    EXPECT_EQ(com::to_string(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ(com::to_string(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
    EXPECT_EQ(com::to_string(IID_IConnectionPoint), "{B196B286-BAB4-101A-B69C-00AA00341D07}");
    EXPECT_EQ(com::to_string(IID_IErrorInfo), "{1CF2B120-547D-101B-8E65-08002B2BD119}");
}

TEST_F(GuidTest, StringFormsForCallersOfTheApi) {
    OLECHAR buffer[39];
    // The buffer needs 39 characters, 38 for the text and one for the terminator; with 38 the call
    // writes nothing and returns 0.
    EXPECT_EQ(StringFromGUID2(sample, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), u"{B196B284-BAB4-101A-B69C-00AA00341D07}");
    EXPECT_EQ(StringFromGUID2(sample, buffer, 38), 0);

    LPOLESTR text = nullptr;
    // StringFromCLSID allocates the string, which the caller frees with CoTaskMemFree.
    ASSERT_EQ(StringFromCLSID(sample, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"{B196B284-BAB4-101A-B69C-00AA00341D07}");
    CoTaskMemFree(text);

    CLSID clsid{};
    EXPECT_EQ(CLSIDFromString(u"{b196b284-bab4-101a-b69c-00aa00341d07}", &clsid), S_OK);
    EXPECT_EQ(clsid, sample);
    // A truncated GUID gives CO_E_CLASSSTRING for a CLSID, while a name that is no GUID gives
    // E_INVALIDARG from IIDFromString.
    EXPECT_EQ(CLSIDFromString(u"{b196b284-bab4-101a}", &clsid), CO_E_CLASSSTRING);
    IID iid{};
    EXPECT_EQ(IIDFromString(u"{00020400-0000-0000-C000-000000000046}", &iid), S_OK);
    EXPECT_EQ(iid, IID_IDispatch);
    EXPECT_EQ(IIDFromString(u"IDispatch", &iid), E_INVALIDARG);
}

}  // namespace
