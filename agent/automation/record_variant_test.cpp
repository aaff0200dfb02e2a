// Records packed into VARIANTs for script callers, with a stand-in for the status
// method that fills the record.
#include "agent/automation/record_variant.h"

#include <gtest/gtest.h>

#include "agent/automation/communicator_ids.h"
#include "agent/automation/records.h"
#include "agent/automation/testing/communicator_fixture.h"
#include "platform/com/com_ptr.h"

namespace {

using communicator_testing::HomeTest;
using communicator_testing::RegisteredTest;

// Reads the field through the IRecordInfo the VARIANT carries, which tests the description that
// travels with it rather than the C++ struct. If the read fails, the test records a non-fatal
// failure and returns an empty variant.
com::variant field_of(const VARIANT& record, const char16_t* name) {
    com::variant value;
    EXPECT_EQ(record.pRecInfo->GetField(record.pvRecord, name, &value), S_OK);
    return value;
}

// Copies the text into a u16string, so the comparison does not depend on the temporary variant's
// BSTR.
std::u16string text_field(const VARIANT& record, const char16_t* name) {
    com::variant value = field_of(record, name);
    EXPECT_EQ(value.vt, VT_BSTR);
    return std::u16string(com::bstr_view(value.bstrVal));
}

// Fills a thread record the way a status method does: new texts the caller owns.
HRESULT fill_thread(ThreadInformation* info, const char16_t* name, LONG percent) {
    // The texts are new allocations that pack_record later frees from the original record.
    info->Name = SysAllocString(name);
    info->Status = SysAllocString(u"running");
    info->Priority = 3;
    info->Percent = percent;
    return S_OK;
}

// A packed record must stay intact after another record of the same type is packed and cleared. If
// the two VARIANTs shared texts, clearing the second would corrupt the first.
TEST_F(RegisteredTest, RecordStaysReadableAfterLaterCallsUntilCleared) {
    BSTR filled_name = nullptr;
    com::variant first;
    ASSERT_EQ(record_in_variant<ThreadInformation>(GUID_ThreadInformation, &first,
                                                   [&](ThreadInformation* info) {
                                                       const HRESULT hr =
                                                           fill_thread(info, u"Local", 40);
                                                       // The pointer is kept only for comparison.
                                                       // pack_record frees it, so it is never dereferenced.
                                                       filled_name = info->Name;
                                                       return hr;
                                                   }),
              S_OK);
    ASSERT_EQ(first.vt, VT_RECORD);
    ASSERT_NE(first.pRecInfo, nullptr);
    GUID guid{};
    first.pRecInfo->GetGuid(&guid);
    EXPECT_EQ(guid, GUID_ThreadInformation);
    // The VARIANT owns a copy, not the texts the method allocated.
    EXPECT_NE(static_cast<ThreadInformation*>(first.pvRecord)->Name, filled_name);

    // The second fill allocates its own Name and Status. Clearing the VARIANT frees its copy,
    // which must not touch the first VARIANT's texts.
    com::variant second;
    ASSERT_EQ(record_in_variant<ThreadInformation>(
                  GUID_ThreadInformation, &second,
                  [](ThreadInformation* info) { return fill_thread(info, u"Remote", 90); }),
              S_OK);
    second.clear();

    EXPECT_EQ(text_field(first, u"Name"), u"Local");
    EXPECT_EQ(text_field(first, u"Status"), u"running");
    // Percent is a LONG read as lVal, and Priority is an INT read as intVal, matching
    // ThreadInformation in records.h.
    EXPECT_EQ(field_of(first, u"Percent").lVal, 40);
    EXPECT_EQ(field_of(first, u"Priority").intVal, 3);
}

// Each record GUID must yield its own description, so fields that ThreadInformation lacks still
// come back by name with their full widths.
TEST_F(RegisteredTest, EachRecordKindTravelsWithItsOwnDescription) {
    com::variant status;
    ASSERT_EQ(record_in_variant<StatusInformation>(GUID_StatusInformation, &status,
                                                   [](StatusInformation* s) {
                                                       s->ServerPoolVersions = SysAllocString(u"7");
                                                       // 1 << 40 is 1099511627776, which does not fit in 32
                                                       // bits, so a copy that truncated the LONGLONG would
                                                       // show here.
                                                       s->BackupBytesInUse = 1LL << 40;
                                                       s->VaultPending = -2;
                                                       return S_OK;
                                                   }),
              S_OK);
    ASSERT_EQ(status.vt, VT_RECORD);
    EXPECT_EQ(text_field(status, u"ServerPoolVersions"), u"7");
    EXPECT_EQ(field_of(status, u"BackupBytesInUse").llVal, 1LL << 40);
    EXPECT_EQ(field_of(status, u"VaultPending").lVal, -2);

    com::variant replication;
    ASSERT_EQ(record_in_variant<ReplicationInformation>(GUID_ReplicationInformation, &replication,
                                                        [](ReplicationInformation* r) {
                                                            r->Retain = SysAllocString(u"3");
                                                            // 0xFFFFFFFFFFFFFFFE is 2^64 - 2. Reading it back
                                                            // unchanged as ullVal shows that the full unsigned
                                                            // 64-bit value survives the copy.
                                                            r->Id = 0xFFFFFFFFFFFFFFFEull;
                                                            r->Priority = 9;
                                                            return S_OK;
                                                        }),
              S_OK);
    ASSERT_EQ(replication.vt, VT_RECORD);
    EXPECT_EQ(text_field(replication, u"Retain"), u"3");
    EXPECT_EQ(field_of(replication, u"Id").ullVal, 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(field_of(replication, u"Priority").intVal, 9);
}

TEST_F(RegisteredTest, FailingMethodLeavesTheVariantEmptyWithItsResult) {
    // Each failure code must come back unchanged with the VARIANT left VT_EMPTY. The "half" text
    // the fill allocated is freed by pack_record.
    for (const HRESULT failure : {E_FAIL, E_NOTIMPL, E_OUTOFMEMORY}) {
        com::variant out;
        EXPECT_EQ(record_in_variant<ThreadInformation>(GUID_ThreadInformation, &out,
                                                       [&](ThreadInformation* info) {
                                                           info->Name = SysAllocString(u"half");
                                                           return failure;
                                                       }),
                  failure);
        EXPECT_EQ(out.vt, VT_EMPTY);
    }
}

// HomeTest registers nothing, so the record description cannot be loaded. Only some failure is
// required, not a particular code.
TEST_F(HomeTest, WithoutTheRegisteredLibraryTheVariantStaysEmpty) {
    com::variant out;
    const HRESULT hr = record_in_variant<ThreadInformation>(
        GUID_ThreadInformation, &out,
        [](ThreadInformation* info) { return fill_thread(info, u"Local", 1); });
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(out.vt, VT_EMPTY);
}

// The null check comes before the record is built, so the fill must never run.
TEST_F(RegisteredTest, NullVariantIsRefusedBeforeTheMethodRuns) {
    bool called = false;
    EXPECT_EQ(record_in_variant<ThreadInformation>(GUID_ThreadInformation, nullptr,
                                                   [&](ThreadInformation*) {
                                                       called = true;
                                                       return S_OK;
                                                   }),
              E_POINTER);
    EXPECT_FALSE(called);
}

}  // namespace
