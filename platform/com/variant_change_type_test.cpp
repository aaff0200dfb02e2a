/*
 * Exercises VariantChangeType from the caller's side: a table of source values, target types and
 * flags with the expected code and result, then conversions in place, through a by-reference
 * source, and through an object's default value. Each table case converts into a target that
 * already holds I4 999, and a failing case must leave that value untouched, which checks that dest
 * is replaced only on success. Results are compared by type and by value through same, texts by
 * content.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "platform/com/testing/fakes.h"
#include "platform/com/variant.h"
#include "platform/registry/testing/temp_home.h"

namespace {

// Each test has its own QUORVEX_HOME, whether or not it reaches the registry.
using VariantChangeTypeTest = platform::registry::testing::TempHomeTest;

com::variant text(std::u16string_view t) { return com::variant(t); }
com::variant i4(LONG v) { return com::variant(v); }
com::variant i8(LONGLONG v) { return com::variant(v); }
com::variant r8(double v) { return com::variant(v); }
com::variant boolean(bool v) { return com::variant(v); }
// Sets any tag with no checks, VT_NULL and VT_DATE included, and copies the value's bytes to the
// start of the union, where every member begins; of<SHORT>(VT_I2, 8) thus fills iVal with 8.
template <class T>
com::variant of(VARTYPE vt, T value) {
    com::variant v;
    v.vt = vt;
    std::memcpy(&v.llVal, &value, sizeof value);
    return v;
}
com::variant empty() { return com::variant(); }

// Same type and value (texts by content).
bool same(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    // Compares through the member that covers each width: I1 and UI1 share bVal, I2 and UI2 share
    // uiVal, the four 32-bit tags share ulVal, and any other tag compares all eight bytes of
    // ullVal.
    switch (a.vt) {
        case VT_EMPTY: case VT_NULL: return true;
        case VT_BSTR: return com::bstr_view(a.bstrVal) == com::bstr_view(b.bstrVal);
        case VT_BOOL: return a.boolVal == b.boolVal;
        case VT_I1: case VT_UI1: return a.bVal == b.bVal;
        case VT_I2: case VT_UI2: return a.uiVal == b.uiVal;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: return a.ulVal == b.ulVal;
        case VT_R4: return a.fltVal == b.fltVal;
        case VT_R8: return a.dblVal == b.dblVal;
        default: return a.ullVal == b.ullVal;
    }
}

// One table row; name is printed with every failed expectation so the failing case can be found.
struct conversion {
    const char* name;
    com::variant from;
    VARTYPE to;
    USHORT flags;
    HRESULT expected;
    com::variant result;  // checked when expected is S_OK
};

TEST_F(VariantChangeTypeTest, ConvertsWhatScriptCallersPass) {
    const conversion cases[] = {
        {"text to I4", text(u"42"), VT_I4, 0, S_OK, i4(42)},
        {"text with blanks and sign", text(u" -17 "), VT_I4, 0, S_OK, i4(-17)},
        {"text plus sign", text(u"+8"), VT_I2, 0, S_OK, of<SHORT>(VT_I2, 8)},
        {"real text rounds half to even", text(u"2.5"), VT_I4, 0, S_OK, i4(2)},
        {"real text rounds up", text(u"3.5"), VT_I4, 0, S_OK, i4(4)},
        {"big text to I8", text(u"9223372036854775807"), VT_I8, 0, S_OK,
         i8(std::numeric_limits<LONGLONG>::max())},
        {"big text to UI8", text(u"18446744073709551615"), VT_UI8, 0, S_OK,
         of<ULONGLONG>(VT_UI8, ~0ull)},
        {"text to R8", text(u"1.25e2"), VT_R8, 0, S_OK, r8(125)},
        {"non-number text", text(u"x"), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
        {"empty text", text(u""), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
        {"trailing garbage", text(u"12abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
        {"text beyond I4", text(u"2147483648"), VT_I4, 0, DISP_E_OVERFLOW, {}},
        {"negative text to unsigned", text(u"-1"), VT_UI4, 0, DISP_E_OVERFLOW, {}},

        {"True to bool", text(u"True"), VT_BOOL, 0, S_OK, boolean(true)},
        {"false in any case", text(u"fALSE"), VT_BOOL, 0, S_OK, boolean(false)},
        {"-1 to bool", text(u"-1"), VT_BOOL, 0, S_OK, boolean(true)},
        {"0 to bool", text(u"0"), VT_BOOL, 0, S_OK, boolean(false)},
        {"yes is no bool", text(u"yes"), VT_BOOL, 0, DISP_E_TYPEMISMATCH, {}},

        {"I4 to text", i4(-42), VT_BSTR, 0, S_OK, text(u"-42")},
        {"I8 to text", i8(1234567890123LL), VT_BSTR, 0, S_OK, text(u"1234567890123")},
        {"UI8 to text", of<ULONGLONG>(VT_UI8, ~0ull), VT_BSTR, 0, S_OK,
         text(u"18446744073709551615")},
        {"R8 to text", r8(1.5), VT_BSTR, 0, S_OK, text(u"1.5")},
        {"large R8 to text", r8(1e20), VT_BSTR, 0, S_OK, text(u"1E+20")},
        {"bool to text", boolean(true), VT_BSTR, 0, S_OK, text(u"-1")},
        {"bool to alpha text", boolean(false), VT_BSTR, VARIANT_ALPHABOOL, S_OK, text(u"False")},
        {"empty to text", empty(), VT_BSTR, 0, S_OK, text(u"")},

        {"I8 beyond I4", i8(1LL << 40), VT_I4, 0, DISP_E_OVERFLOW, {}},
        {"I8 fits I4", i8(-5), VT_I4, 0, S_OK, i4(-5)},
        {"I4 beyond UI1", i4(256), VT_UI1, 0, DISP_E_OVERFLOW, {}},
        {"I4 to UI1", i4(255), VT_UI1, 0, S_OK, of<BYTE>(VT_UI1, 255)},
        {"negative to UI8", i4(-1), VT_UI8, 0, DISP_E_OVERFLOW, {}},
        {"UI8 beyond I8", of<ULONGLONG>(VT_UI8, 1ull << 63), VT_I8, 0, DISP_E_OVERFLOW, {}},
        {"R8 beyond I8", r8(1e19), VT_I8, 0, DISP_E_OVERFLOW, {}},
        {"R8 rounds to I4", r8(-2.5), VT_I4, 0, S_OK, i4(-2)},
        {"R8 beyond R4", r8(1e300), VT_R4, 0, DISP_E_OVERFLOW, {}},
        {"I4 to bool", i4(7), VT_BOOL, 0, S_OK, boolean(true)},
        {"bool to I4", boolean(true), VT_I4, 0, S_OK, i4(-1)},
        {"empty to I4", empty(), VT_I4, 0, S_OK, i4(0)},

        {"null to I4", of<LONG>(VT_NULL, 0), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
        {"I4 to record", i4(1), VT_RECORD, 0, DISP_E_TYPEMISMATCH, {}},
        {"date is not known here", of<double>(VT_DATE, 1.0), VT_I4, 0, DISP_E_BADVARTYPE, {}},
        {"unknown target", i4(1), VARTYPE(99), 0, DISP_E_BADVARTYPE, {}},
    };
    for (const auto& c : cases) {
        // Preset to a value no successful case produces, so a failing conversion that wrote to out
        // shows up.
        com::variant out = i4(999);
        // Flags are zero except in the one row that asks for VARIANT_ALPHABOOL.
        EXPECT_EQ(VariantChangeType(&out, &c.from, c.flags, c.to), c.expected) << c.name;
        if (c.expected == S_OK) {
            EXPECT_TRUE(same(out, c.result)) << c.name << ": got vt " << out.vt;
        } else {
            EXPECT_TRUE(same(out, i4(999))) << c.name << ": a failure leaves the target alone";
        }
    }
}

TEST_F(VariantChangeTypeTest, ConvertsInPlaceAndThroughReferences) {
    com::variant v = text(u"123");
    // dest and src are the same VARIANT, so the text must be read completely before dest is
    // cleared.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 123);

    LONGLONG value = 77;
    VARIANT ref;
    VariantInit(&ref);
    // A by-reference I8 source: the 77 it points to is what gets converted, giving the text "77".
    ref.vt = VT_BYREF | VT_I8;
    ref.pllVal = &value;
    com::variant out;
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(com::bstr_view(out.bstrVal), u"77");
}

TEST_F(VariantChangeTypeTest, ObjectsGiveTheirDefaultValueUnlessAskedNotTo) {
    // The test expects this object's default value to convert to 15.
    com_test::counted_dispatch object(u"15");
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = &object;
    com::variant out;
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(out.lVal, 15);
    // With VARIANT_NOVALUEPROP the object is not asked for its value, so an I4 target is a
    // mismatch and out keeps the earlier 15.
    EXPECT_EQ(VariantChangeType(&out, &v, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);

    // Converting to VT_UNKNOWN keeps the same object and adds one reference, checked as 2 below
    // and back to 1 once out is cleared.
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(out.vt, VT_UNKNOWN);
    EXPECT_EQ(object.references, 2u);
    out.clear();
    EXPECT_EQ(object.references, 1u);
}

}  // namespace
