// IStatusVariant's record methods pack what the iStatus method of the same name gives;
// the iStatus side is a stand-in here.
#include <gtest/gtest.h>

#include <string>

#include "agent/automation/agent.h"
#include "agent/automation/testing/communicator_fixture.h"
#include "platform/com/com_ptr.h"
#include "platform/text/text.h"

namespace {

using communicator_testing::RegisteredTest;

// Each iStatus record method names itself in the record; the purge thread fails.
class StatusStandIn : public CAgent {
  public:
    // Each override writes its own method name into a text field. The test reads that field back
    // to see which iStatus method each VARIANT method reached.
    HRESULT GetStatusInformation(StatusInformation* s) override {
        s->LocalStatus = SysAllocString(u"GetStatusInformation");
        return S_OK;
    }
    HRESULT GetLocalThreadInformation(ThreadInformation* t) override {
        return named(t, u"GetLocalThreadInformation");
    }
    HRESULT GetRemoteThreadInformation(ThreadInformation* t) override {
        return named(t, u"GetRemoteThreadInformation");
    }
    HRESULT GetRestoreThreadInformation(ThreadInformation* t) override {
        return named(t, u"GetRestoreThreadInformation");
    }
    HRESULT GetScannerThreadInformation(ThreadInformation* t) override {
        return named(t, u"GetScannerThreadInformation");
    }
    // This override fails on purpose, to exercise the failure path: E_FAIL must come back with an
    // empty VARIANT.
    HRESULT GetScheduleThreadInformation(ThreadInformation*) override { return E_FAIL; }
    // No engine here: the prompt step of the VARIANT form finds nothing to answer.
    void answer_engine_prompts(std::chrono::milliseconds) override {}
    // Overriding these names hides CAgent's VARIANT overloads. The using-declarations below bring
    // those overloads back into scope.
    HRESULT GetLastLog(ReplicationInformation* r) override {
        r->Action = SysAllocString(u"GetLastLog");
        return S_OK;
    }
    using CAgent::GetLastLog;
    using CAgent::GetLocalThreadInformation;
    using CAgent::GetRemoteThreadInformation;
    using CAgent::GetRestoreThreadInformation;
    using CAgent::GetScannerThreadInformation;
    using CAgent::GetScheduleThreadInformation;
    using CAgent::GetStatusInformation;

  private:
    static HRESULT named(ThreadInformation* t, const char16_t* name) {
        t->Name = SysAllocString(name);
        return S_OK;
    }
};

// The record's IRecordInfo reads the field by name. A value that is not a BSTR is read as a null
// BSTR, so a wrong field type shows up as a mismatched string.
std::u16string text_field(const VARIANT& record, const char16_t* name) {
    com::variant value;
    EXPECT_EQ(record.pRecInfo->GetField(record.pvRecord, name, &value), S_OK);
    return std::u16string(com::bstr_view(value.vt == VT_BSTR ? value.bstrVal : nullptr));
}

TEST_F(RegisteredTest, StatusVariantMethodsPackTheRecordOfTheirStatusNamesake) {
    com::com_ptr<IStatusVariant> status;
    // The object is created with no outer unknown and asked directly for IStatusVariant.
    ASSERT_EQ(
        com::server::create_object<StatusStandIn>(nullptr, IID_IStatusVariant, status.put_void()),
        S_OK);
    struct Case {
        const char16_t* method;
        // A pointer to a member function lets one loop drive six methods that share the same
        // signature.
        HRESULT (IStatusVariant::*call)(VARIANT*);
        const char16_t* field;
    };
    const Case cases[] = {
        {u"GetStatusInformation", &IStatusVariant::GetStatusInformation, u"LocalStatus"},
        {u"GetLocalThreadInformation", &IStatusVariant::GetLocalThreadInformation, u"Name"},
        {u"GetRemoteThreadInformation", &IStatusVariant::GetRemoteThreadInformation, u"Name"},
        {u"GetRestoreThreadInformation", &IStatusVariant::GetRestoreThreadInformation, u"Name"},
        {u"GetScannerThreadInformation", &IStatusVariant::GetScannerThreadInformation, u"Name"},
        {u"GetLastLog", &IStatusVariant::GetLastLog, u"Action"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::utf16_to_utf8(c.method));
        com::variant out;
        // The call goes through the interface's virtual table, so it reaches CAgent's VARIANT
        // forms.
        ASSERT_EQ((status.get()->*c.call)(&out), S_OK);
        ASSERT_EQ(out.vt, VT_RECORD);
        // The field equals the method name only if each VARIANT method reached its own iStatus
        // namesake.
        EXPECT_EQ(text_field(out, c.field), c.method);
    }

    com::variant failed;
    // The schedule thread's E_FAIL must pass through unchanged, and no record may be built.
    EXPECT_EQ(status->GetScheduleThreadInformation(&failed), E_FAIL);
    EXPECT_EQ(failed.vt, VT_EMPTY);
}

}  // namespace
