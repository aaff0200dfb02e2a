/*
 * Tests the per-thread error object: a created object keeps each field it is given and reads unset
 * ones as empty, reading the thread's object hands it over and clears it, setting replaces or
 * clears it, each thread keeps its own, and the thread holds its own reference. SetUp and TearDown
 * clear the calling thread's object so no test sees one left by another.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"
#include "platform/registry/testing/temp_home.h"

namespace {

const GUID some_interface = com::guid("{01BDC1CF-2CD0-4A09-9B04-04272BBAD3BD}");

class ErrorInfoTest : public platform::registry::testing::TempHomeTest {
protected:
    // Clearing before and after each test keeps a leftover object from making a later GetErrorInfo
    // return S_OK where S_FALSE is expected.
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }

    // Builds an object with only a description set and returns its IErrorInfo side, which shares
    // the fields written through ICreateErrorInfo.
    static com::com_ptr<IErrorInfo> make_error(const char16_t* description) {
        com::com_ptr<ICreateErrorInfo> create;
        EXPECT_EQ(CreateErrorInfo(create.put()), S_OK);
        create->SetDescription(const_cast<LPOLESTR>(description));
        return create.as<IErrorInfo>();
    }
};

TEST_F(ErrorInfoTest, ErrorObjectKeepsEveryField) {
    com::com_ptr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
    create->SetGUID(some_interface);
    create->SetSource(const_cast<LPOLESTR>(u"Communicator.Agent"));
    create->SetDescription(const_cast<LPOLESTR>(u"5101: busy"));
    create->SetHelpFile(const_cast<LPOLESTR>(u"help.chm"));
    create->SetHelpContext(17);

    auto info = create.as<IErrorInfo>();
    ASSERT_TRUE(info);
    // Both interfaces must lead to one object, so what the creator writes is what the reader sees.
    EXPECT_TRUE(com::same_object(info.get(), create.get()));
    GUID guid{};
    info->GetGUID(&guid);
    EXPECT_EQ(guid, some_interface);
    com::bstr text;
    info->GetSource(text.out());
    EXPECT_EQ(text.view(), u"Communicator.Agent");
    info->GetDescription(text.out());
    EXPECT_EQ(text.view(), u"5101: busy");
    info->GetHelpFile(text.out());
    EXPECT_EQ(text.view(), u"help.chm");
    DWORD context = 0;
    info->GetHelpContext(&context);
    EXPECT_EQ(context, 17u);
}

TEST_F(ErrorInfoTest, UnsetFieldsReadAsEmpty) {
    auto info = make_error(u"only this");
    // Seeded with a non-empty value so the test shows GetSource overwrites it with null rather
    // than leaving it in place.
    com::bstr source(u"stale");
    EXPECT_EQ(info->GetSource(source.out()), S_OK);
    EXPECT_EQ(source.get(), nullptr);
    // Starts non-null so a GetGUID that left its argument untouched would fail the check.
    GUID guid = some_interface;
    info->GetGUID(&guid);
    EXPECT_EQ(guid, GUID_NULL);
}

TEST_F(ErrorInfoTest, ReadingTheThreadErrorClearsIt) {
    auto info = make_error(u"first");
    ASSERT_EQ(SetErrorInfo(0, info.get()), S_OK);
    com::com_ptr<IErrorInfo> got;
    // The first read hands over the very object that was set; the second finds the thread's slot
    // empty.
    ASSERT_EQ(GetErrorInfo(0, got.put()), S_OK);
    EXPECT_EQ(got.get(), info.get());
    com::com_ptr<IErrorInfo> again;
    EXPECT_EQ(GetErrorInfo(0, again.put()), S_FALSE);
    EXPECT_FALSE(again);
}

TEST_F(ErrorInfoTest, SettingReplacesAndNullClears) {
    // The temporaries from make_error go at the end of each statement, so only a reference taken
    // by SetErrorInfo can keep the set object alive until take_error.
    SetErrorInfo(0, make_error(u"old").get());
    SetErrorInfo(0, make_error(u"new").get());
    com::error_details details;
    ASSERT_TRUE(com::take_error(details));
    EXPECT_EQ(details.description, u"new");

    SetErrorInfo(0, make_error(u"dropped").get());
    // Null clears the slot, so the dropped object is never read back.
    SetErrorInfo(0, nullptr);
    EXPECT_FALSE(com::take_error(details));
    // A nonzero reserved argument is refused.
    EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
}

TEST_F(ErrorInfoTest, EachThreadHasItsOwnErrorObject) {
    // report_error returns the HRESULT it was given, so E_FAIL comes back.
    EXPECT_EQ(com::report_error(E_FAIL, {GUID_NULL, {}, u"main thread", {}, 0}), E_FAIL);
    bool other_saw_none = false;
    std::u16string other_read;
    // The new thread must start with no object even though the main thread has one, and its own
    // report must not touch the main thread's.
    std::thread other([&] {
        com::error_details details;
        other_saw_none = !com::take_error(details);
        com::report_error(E_FAIL, {GUID_NULL, {}, u"other thread", {}, 0});
        if (com::take_error(details)) other_read = details.description;
    });
    other.join();
    EXPECT_TRUE(other_saw_none);
    EXPECT_EQ(other_read, u"other thread");
    com::error_details details;
    // The main thread's object survives the other thread's report and take.
    ASSERT_TRUE(com::take_error(details));
    EXPECT_EQ(details.description, u"main thread");
}

TEST_F(ErrorInfoTest, ThreadErrorHoldsItsOwnReference) {
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    IErrorInfo* info = nullptr;
    // Raw pointers make the reference count visible: after `create` is released, `info` holds the
    // only caller reference.
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    create->Release();
    SetErrorInfo(0, info);
    EXPECT_EQ(info->Release(), 1u);  // only the thread's reference is left
    com::error_details details;
    EXPECT_TRUE(com::take_error(details));
}

}  // namespace
