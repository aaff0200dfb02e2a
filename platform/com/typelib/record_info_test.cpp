// IRecordInfo over the test server's TestPoint record, and records in VARIANTs.
#include "platform/com/typelib/record_info.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/com_ptr.h"
#include "platform/com/typelib/testserver/test_server.h"
#include "platform/com/typelib/testserver/test_server_library.h"
#include "platform/com/typelib/type_library.h"

namespace typelib_test {
namespace {

using com::com_ptr;

// Uses EXPECT rather than ASSERT because gtest's fatal assertions work only in functions that
// return void, so a failure here is reported but the returned pointer may be empty.
com_ptr<IRecordInfo> point_info() {
    com_ptr<ITypeLib> lib;
    com_ptr<ITypeInfo> info;
    com_ptr<IRecordInfo> record;
    EXPECT_EQ(com::create_type_library(test_server_library(), lib.put()), S_OK);
    EXPECT_EQ(lib->GetTypeInfoOfGuid(GUID_TestPoint, info.put()), S_OK);
    EXPECT_EQ(GetRecordInfoFromTypeInfo(info.get(), record.put()), S_OK);
    return record;
}

// The Label text is allocated here, so each caller either clears its record with RecordClear or
// hands it to RecordCreateCopy and then clears it. Size, 1 << 40 = 1099511627776, needs more than
// 32 bits and Id has every bit set, so a field read or copied at the wrong width shows up.
TestPoint sample() {
    TestPoint p{};
    p.Label = SysAllocString(u"label");
    p.X = -5;
    p.Priority = 2;
    p.Size = LONGLONG{1} << 40;
    p.Id = ~ULONGLONG{0};
    return p;
}

// Each of the record's five declared fields comes back, in declaration order, from GetFieldNames.
TEST(RecordInfoTest, DescribesTheRecord) {
    com_ptr<IRecordInfo> record = point_info();
    ULONG size = 0;
    ASSERT_EQ(record->GetSize(&size), S_OK);
    EXPECT_EQ(size, sizeof(TestPoint));
    GUID guid{};
    ASSERT_EQ(record->GetGuid(&guid), S_OK);
    EXPECT_EQ(guid, GUID_TestPoint);
    com::bstr name;
    ASSERT_EQ(record->GetName(name.out()), S_OK);
    EXPECT_EQ(name, u"TestPoint");

    ULONG count = 0;
    // With a null array GetFieldNames only reports the count, which sizes the array for the second
    // call; each returned BSTR is the caller's to free.
    ASSERT_EQ(record->GetFieldNames(&count, nullptr), S_OK);
    ASSERT_EQ(count, 5u);
    BSTR names[5] = {};
    ASSERT_EQ(record->GetFieldNames(&count, names), S_OK);
    const char16_t* expected[] = {u"Label", u"X", u"Priority", u"Size", u"Id"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(com::bstr_view(names[i]), expected[i]);
        SysFreeString(names[i]);
    }

    // Records of the same GUID match, whichever library object described them.
    EXPECT_TRUE(record->IsMatchingType(point_info().get()));
    // A fresh library object whose widget type is an interface, not a record, so
    // GetRecordInfoFromTypeInfo must refuse it.
    com_ptr<ITypeLib> lib;
    com_ptr<ITypeInfo> widget;
    ASSERT_EQ(com::create_type_library(test_server_library(), lib.put()), S_OK);
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_ITestWidget, widget.put()), S_OK);
    com_ptr<IRecordInfo> not_a_record;
    EXPECT_EQ(GetRecordInfoFromTypeInfo(widget.get(), not_a_record.put()), E_INVALIDARG);
}

TEST(RecordInfoTest, InitCopyAndClearOwnTheTexts) {
    com_ptr<IRecordInfo> record = point_info();
    TestPoint original = sample();
    TestPoint copy;
    // Fills the record with nonzero bytes so that the null Label and zero Id checked below can
    // only come from RecordInit.
    std::memset(&copy, 0xAB, sizeof copy);
    ASSERT_EQ(record->RecordInit(&copy), S_OK);
    EXPECT_EQ(copy.Label, nullptr);
    EXPECT_EQ(copy.Id, 0u);

    ASSERT_EQ(record->RecordCopy(&original, &copy), S_OK);
    EXPECT_NE(copy.Label, original.Label);  // a text of its own
    EXPECT_EQ(com::bstr_view(copy.Label), u"label");
    EXPECT_EQ(copy.Size, original.Size);
    EXPECT_EQ(copy.Id, original.Id);

    // Copying over a filled record frees what it held.
    ASSERT_EQ(record->RecordCopy(&original, &copy), S_OK);
    // Clearing the source after the copies shows that the copy's text does not depend on the
    // original's.
    ASSERT_EQ(record->RecordClear(&original), S_OK);
    EXPECT_EQ(original.Label, nullptr);
    EXPECT_EQ(com::bstr_view(copy.Label), u"label");
    ASSERT_EQ(record->RecordClear(&copy), S_OK);

    // Both records made here, the created one and the duplicate, are released through
    // RecordDestroy rather than RecordClear.
    void* created = record->RecordCreate();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(static_cast<TestPoint*>(created)->Label, nullptr);
    TestPoint source = sample();
    void* duplicate = nullptr;
    ASSERT_EQ(record->RecordCreateCopy(&source, &duplicate), S_OK);
    EXPECT_EQ(com::bstr_view(static_cast<TestPoint*>(duplicate)->Label), u"label");
    // RecordCreateCopy duplicated the text, so the source still owns its own Label and is cleared
    // separately.
    record->RecordClear(&source);
    EXPECT_EQ(record->RecordDestroy(created), S_OK);
    EXPECT_EQ(record->RecordDestroy(duplicate), S_OK);
}

TEST(RecordInfoTest, FieldsAreReadAndWrittenAsVariants) {
    com_ptr<IRecordInfo> record = point_info();
    TestPoint p = sample();
    struct Case {
        const char16_t* name;
        VARTYPE vt;
        // Id's expected value is -1 because llVal is signed: all 64 bits set read back as -1
        // through it.
        LONGLONG as_number;  // unused for texts
    };
    // "priority" differs in case from the declared Priority, so GetField is shown to match field
    // names without regard to case.
    const Case cases[] = {
        {u"X", VT_I4, -5},
        {u"priority", VT_I4, 2},
        {u"Size", VT_I8, LONGLONG{1} << 40},
        {u"Id", VT_UI8, -1},
    };
    for (const Case& c : cases) {
        com::variant value;
        ASSERT_EQ(record->GetField(&p, c.name, &value), S_OK);
        EXPECT_EQ(value.vt, c.vt);
        if (c.vt == VT_I4)
            EXPECT_EQ(value.lVal, c.as_number);
        else
            EXPECT_EQ(value.llVal, c.as_number);
    }
    com::variant label;
    ASSERT_EQ(record->GetField(&p, u"Label", &label), S_OK);
    // The VARIANT gets its own copy of the text, not the record's pointer, and frees it when it is
    // cleared.
    EXPECT_NE(label.bstrVal, p.Label);
    EXPECT_EQ(com::bstr_view(label.bstrVal), u"label");
    EXPECT_EQ(record->GetField(&p, u"Nothing", &label), DISP_E_UNKNOWNNAME);

    // The same text "12" is converted to the I4 field, giving 12, but goes into the Label field as
    // a new BSTR that replaces the old text.
    com::variant text(std::u16string_view(u"12"));
    ASSERT_EQ(record->PutField(INVOKE_PROPERTYPUT, &p, u"X", &text), S_OK);
    EXPECT_EQ(p.X, 12);
    ASSERT_EQ(record->PutField(INVOKE_PROPERTYPUT, &p, u"Label", &text), S_OK);
    EXPECT_EQ(com::bstr_view(p.Label), u"12");
    com::variant bad(std::u16string_view(u"twelve"));
    // "twelve" does not convert to VT_I8; the failed put reports DISP_E_TYPEMISMATCH and leaves
    // Size untouched.
    EXPECT_EQ(record->PutField(INVOKE_PROPERTYPUT, &p, u"Size", &bad), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(p.Size, LONGLONG{1} << 40);
    // Frees the "12" text that PutField stored in Label.
    record->RecordClear(&p);
}

TEST(RecordInfoTest, RecordVariantsCopyDeeplyAndFreeOnClear) {
    com_ptr<IRecordInfo> record = point_info();
    TestPoint p = sample();
    com::variant original;
    original.vt = VT_RECORD;
    // pRecInfo is assigned raw, so the AddRef gives the VARIANT the reference that clearing it
    // releases.
    original.pRecInfo = record.get();
    record->AddRef();
    ASSERT_EQ(record->RecordCreateCopy(&p, &original.pvRecord), S_OK);
    // The VARIANT's record has its own text now, so the local one is freed.
    record->RecordClear(&p);

    // Copying the VARIANT makes a new record with a new Label rather than sharing pvRecord, as the
    // checks below assert.
    com::variant copy(original);
    ASSERT_EQ(copy.vt, VT_RECORD);
    EXPECT_NE(copy.pvRecord, original.pvRecord);
    EXPECT_NE(static_cast<TestPoint*>(copy.pvRecord)->Label,
              static_cast<TestPoint*>(original.pvRecord)->Label);
    // Freeing the original's record first shows that the copy reads its own data afterward.
    original.clear();
    com::variant label;
    ASSERT_EQ(copy.pRecInfo->GetField(copy.pvRecord, u"Label", &label), S_OK);
    EXPECT_EQ(com::bstr_view(label.bstrVal), u"label");
}

}  // namespace
}  // namespace typelib_test
