/*
 * Checks the ownership rules of VariantCopy, VariantClear and VariantCopyInd using fakes that
 * count references and live records: copies of texts and records are deep, copies of interfaces
 * add a reference, clearing releases what a VARIANT owns, and by-reference forms own nothing. It
 * also checks that both copy and clear refuse unknown types and leave their tag untouched, and
 * that com::variant moves and detaches without copying.
 */
#include <gtest/gtest.h>

#include "platform/com/testing/fakes.h"
#include "platform/com/variant.h"
#include "platform/registry/testing/temp_home.h"

namespace {

// Each test has its own QUORVEX_HOME, whether or not it reaches the registry.
using VariantTest = platform::registry::testing::TempHomeTest;

using com_test::counted_dispatch;
using com_test::fake_record_info;
using com_test::test_record;

TEST_F(VariantTest, CopyOfTextIsDeepAndClearFreesIt) {
    // Three characters with an embedded null, so the copy must keep the full length rather than
    // stop at the null.
    com::variant source(std::u16string_view(u"a\0b", 3));
    com::variant copy;
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_EQ(copy.vt, VT_BSTR);
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    EXPECT_EQ(com::bstr_view(copy.bstrVal), std::u16string_view(u"a\0b", 3));
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);
}

TEST_F(VariantTest, CopyOfInterfacesCountsReferencesAndClearReleasesThem) {
    counted_dispatch object;
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_DISPATCH;
        v.pdispVal = &object;
        // The reference v is about to own; counts go 1 for the object itself, 2 with v, and 3 with
        // the copy.
        object.AddRef();
        com::variant copy;
        ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
        EXPECT_EQ(object.references, 3u);
        EXPECT_EQ(VariantClear(&v), S_OK);
        EXPECT_EQ(object.references, 2u);
        // Copying into a VARIANT that holds something releases that first.
        com::variant text(std::u16string_view(u"x"));
        // The copy replaces the text and adds a reference, so the count is 3 again; leaving the
        // block destroys both owners and brings it back to 1.
        ASSERT_EQ(VariantCopy(&text, &copy), S_OK);
        EXPECT_EQ(object.references, 3u);
    }
    EXPECT_EQ(object.references, 1u);
}

TEST_F(VariantTest, RecordsAreCopiedAndDestroyedThroughTheirDescription) {
    fake_record_info info;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_RECORD;
    v.pRecInfo = &info;
    // v owns this reference and the record created next; the copy adds another of each, giving 2
    // live records and 3 references.
    info.AddRef();
    v.pvRecord = info.RecordCreate();
    static_cast<test_record*>(v.pvRecord)->name = SysAllocString(u"first");

    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    EXPECT_EQ(info.live_records, 2);
    EXPECT_EQ(info.references, 3u);
    ASSERT_NE(copy.pvRecord, v.pvRecord);
    EXPECT_EQ(com::bstr_view(static_cast<test_record*>(copy.pvRecord)->name), u"first");

    // Clearing the original destroys only its own record and leaves the copy's intact.
    EXPECT_EQ(VariantClear(&v), S_OK);
    // The copy's fields stay readable after the original is gone.
    EXPECT_EQ(com::bstr_view(static_cast<test_record*>(copy.pvRecord)->name), u"first");
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(info.live_records, 0);
    EXPECT_EQ(info.references, 1u);
}

TEST_F(VariantTest, ByReferenceFormsOwnNothing) {
    counted_dispatch object;
    IDispatch* pointer = &object;
    BSTR text = SysAllocString(u"kept");
    fake_record_info info;
    // The fields are name and number, as the later tests read them.
    test_record record{nullptr, 7};

    VARIANT refs[3];
    for (auto& r : refs) VariantInit(&r);
    refs[0].vt = VT_BYREF | VT_DISPATCH;
    refs[0].ppdispVal = &pointer;
    refs[1].vt = VT_BYREF | VT_BSTR;
    refs[1].pbstrVal = &text;
    refs[2].vt = VT_BYREF | VT_RECORD;
    refs[2].pvRecord = &record;
    refs[2].pRecInfo = &info;

    // Copying a by-reference form copies only the pointer and clearing it releases nothing, so
    // every count is unchanged afterwards and the string is still readable.
    for (auto& r : refs) {
        VARIANT copy;
        VariantInit(&copy);
        ASSERT_EQ(VariantCopy(&copy, &r), S_OK);
        EXPECT_EQ(copy.vt, r.vt);
        EXPECT_EQ(copy.byref, r.byref);
        EXPECT_EQ(VariantClear(&copy), S_OK);
        EXPECT_EQ(VariantClear(&r), S_OK);
    }
    EXPECT_EQ(object.references, 1u);
    EXPECT_EQ(info.references, 1u);
    EXPECT_EQ(info.live_records, 0);
    EXPECT_EQ(com::bstr_view(text), u"kept");
    SysFreeString(text);
}

TEST_F(VariantTest, CopyIndFollowsTheReferenceAndCopiesTheValue) {
    BSTR text = SysAllocString(u"pointed");
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &text;
    com::variant copy;
    // Following the reference yields an owned copy of the text, not the same BSTR.
    ASSERT_EQ(VariantCopyInd(&copy, &ref), S_OK);
    EXPECT_EQ(copy.vt, VT_BSTR);
    EXPECT_NE(copy.bstrVal, text);
    EXPECT_EQ(com::bstr_view(copy.bstrVal), u"pointed");

    fake_record_info info;
    test_record record{text, 3};
    VARIANT record_ref;
    VariantInit(&record_ref);
    record_ref.vt = VT_BYREF | VT_RECORD;
    record_ref.pvRecord = &record;
    record_ref.pRecInfo = &info;
    com::variant owned;
    // A by-reference record becomes an owned record made through its description, counted as one
    // live record until cleared.
    ASSERT_EQ(VariantCopyInd(&owned, &record_ref), S_OK);
    EXPECT_EQ(owned.vt, VT_RECORD);
    EXPECT_EQ(info.live_records, 1);
    EXPECT_EQ(static_cast<test_record*>(owned.pvRecord)->number, 3);
    owned.clear();
    EXPECT_EQ(info.live_records, 0);

    // In place: the reference is replaced by its value.
    com::variant inner(LONG{5});
    VARIANT outer;
    VariantInit(&outer);
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &inner;
    // Source and destination are the same VARIANT; the reference is followed before the target is
    // overwritten.
    ASSERT_EQ(VariantCopyInd(&outer, &outer), S_OK);
    EXPECT_EQ(outer.vt, VT_I4);
    EXPECT_EQ(outer.lVal, 5);
    SysFreeString(text);
}

TEST_F(VariantTest, UnknownTypesAreRefused) {
    // No tag here is a value either function handles: bare VT_VARIANT, an undefined number, an
    // array, and a by-reference empty.
    for (VARTYPE bad : {VARTYPE(VT_VARIANT), VARTYPE(99), VARTYPE(VT_ARRAY | VT_I4),
                        VARTYPE(VT_BYREF | VT_EMPTY)}) {
        VARIANT v;
        VariantInit(&v);
        v.vt = bad;
        com::variant copy;
        EXPECT_EQ(VariantCopy(&copy, &v), DISP_E_BADVARTYPE) << bad;
        EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << bad;
        EXPECT_EQ(v.vt, bad);
    }
}

TEST_F(VariantTest, OwnerMovesWithoutCopying) {
    com::variant a(std::u16string_view(u"moved"));
    const BSTR text = a.bstrVal;
    // Moving hands over the same BSTR and leaves the source empty; detach does the same into a raw
    // VARIANT that the caller must then clear.
    com::variant b(std::move(a));
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_EQ(b.bstrVal, text);
    VARIANT raw = b.detach();
    EXPECT_EQ(b.vt, VT_EMPTY);
    EXPECT_EQ(raw.bstrVal, text);
    VariantClear(&raw);
}

}  // namespace
