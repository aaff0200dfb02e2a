// The two small classes, created through COM from the built library.
#include <gtest/gtest.h>

#include "agent/automation/communicator_interfaces.h"
#include "agent/automation/testing/communicator_fixture.h"
#include "platform/com/com_ptr.h"
#include "platform/com/typelib/typeinfo.h"
#include "platform/text/text.h"

namespace {

using communicator_testing::RegisteredTest;

// Wraps creation and both gets in EXPECTs, so a failed call is reported where it happens. The
// com::bstr each get returns owns its text.
class OSInfoTest : public RegisteredTest {
  protected:
    com::com_ptr<IOSInfo> create() {
        com::com_ptr<IOSInfo> object;
        // Creates the object by ProgID through COM, not through the module's class directly.
        EXPECT_EQ(com::create_instance(u"Communicator.OSInfo", object), S_OK);
        return object;
    }
    static com::bstr name_of(IOSInfo* object) {
        com::bstr text;
        EXPECT_EQ(object->get_Name(text.out()), S_OK);
        return text;
    }
    static com::bstr revision_of(IOSInfo* object) {
        com::bstr text;
        EXPECT_EQ(object->get_Revision(text.out()), S_OK);
        return text;
    }
};

TEST_F(OSInfoTest, NewObjectGivesEmptyNonNullTexts) {
    auto object = create();
    ASSERT_TRUE(object);
    const com::bstr name = name_of(object.get());
    const com::bstr revision = revision_of(object.get());
    EXPECT_NE(name.get(), nullptr);
    EXPECT_NE(revision.get(), nullptr);
    EXPECT_EQ(name.length(), 0u);
    EXPECT_EQ(revision.length(), 0u);
}

TEST_F(OSInfoTest, KeepsEachTextApartAndReturnsCopies) {
    auto object = create();
    ASSERT_TRUE(object);
    com::bstr put(u"Debian 12 \u00e9");
    ASSERT_EQ(object->put_Name(put.get()), S_OK);
    // Releasing the caller's BSTR right after the put shows that the object stored its own copy.
    put.reset();  // the object keeps its own copy

    const com::bstr first = name_of(object.get());
    const com::bstr second = name_of(object.get());
    EXPECT_EQ(first.view(), u"Debian 12 \u00e9");
    // Two gets return different BSTRs because each get allocates a new one.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(revision_of(object.get()).length(), 0u);

    com::bstr revision(u"6.1");
    ASSERT_EQ(object->put_Revision(revision.get()), S_OK);
    EXPECT_EQ(revision_of(object.get()).view(), u"6.1");
    EXPECT_EQ(name_of(object.get()).view(), u"Debian 12 \u00e9");
}

TEST_F(OSInfoTest, NullTextEmptiesTheProperty) {
    auto object = create();
    ASSERT_TRUE(object);
    com::bstr text(u"abc");
    ASSERT_EQ(object->put_Name(text.get()), S_OK);
    ASSERT_EQ(object->put_Revision(text.get()), S_OK);
    // A null BSTR is accepted and leaves the property as an empty, non-null text.
    ASSERT_EQ(object->put_Name(nullptr), S_OK);
    ASSERT_EQ(object->put_Revision(nullptr), S_OK);
    const com::bstr name = name_of(object.get());
    EXPECT_NE(name.get(), nullptr);
    EXPECT_EQ(name.length(), 0u);
    EXPECT_EQ(revision_of(object.get()).length(), 0u);
}

TEST_F(OSInfoTest, ObjectsShareNothing) {
    auto first = create();
    auto second = create();
    ASSERT_TRUE(first && second);
    com::bstr a(u"first"), b(u"second");
    // A put on one object must not appear in the other.
    first->put_Name(a.get());
    second->put_Revision(b.get());
    EXPECT_EQ(name_of(first.get()).view(), u"first");
    EXPECT_EQ(revision_of(first.get()).length(), 0u);
    EXPECT_EQ(name_of(second.get()).length(), 0u);
    EXPECT_EQ(revision_of(second.get()).view(), u"second");
}

TEST_F(RegisteredTest, ConfigGetsLeaveTheCallersValueAndPutsAreIgnored) {
    com::com_ptr<IConfig> config;
    ASSERT_EQ(com::create_instance(u"Communicator.Config", config), S_OK);
    struct Case {
        const char* name;
        HRESULT (IConfig::*get)(LONG*);
        HRESULT (IConfig::*put)(LONG);
    };
    const Case cases[] = {
        {"AudiSize0", &IConfig::get_AudiSize0, &IConfig::put_AudiSize0},
        {"AuditSize1", &IConfig::get_AuditSize1, &IConfig::put_AuditSize1},
        {"AuditSize2", &IConfig::get_AuditSize2, &IConfig::put_AuditSize2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The put of 100 comes first, so a get that echoed the put would show 100 instead of the
        // preset 7.
        EXPECT_EQ((config.get()->*c.put)(100), S_OK);
        // Preset to 7 so the test can see that the get leaves the caller's variable untouched.
        LONG value = 7;
        EXPECT_EQ((config.get()->*c.get)(&value), S_OK);
        EXPECT_EQ(value, 7);
    }
}

TEST_F(RegisteredTest, SmallClassesAnswerTheirInterfaceDispatchAndClassInfoOnly) {
    struct Case {
        const char16_t* progid;
        IID dual;
        const char16_t* class_name;
    };
    const Case cases[] = {
        {u"Communicator.OSInfo", IID_IOSInfo, u"COSInfo"},
        {u"Communicator.Config", IID_IConfig, u"CConfig"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::utf16_to_utf8(c.progid));
        com::com_ptr<IUnknown> object;
        ASSERT_EQ(com::create_instance(c.progid, object), S_OK);

        com::com_ptr<IUnknown> dual, dispatch;
        ASSERT_EQ(object->QueryInterface(c.dual, dual.put_void()), S_OK);
        ASSERT_EQ(object->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
        // The dual interface and IDispatch must be the same pointer.
        EXPECT_EQ(dual.get(), dispatch.get());

        // IProvideClassInfo2 is refused even though IProvideClassInfo is answered below. Error
        // info, connection points and the other class's interface are refused too.
        for (const IID& refused : {IID_IProvideClassInfo2, IID_ISupportErrorInfo,
                                   IID_IConnectionPointContainer, IID_IAgent}) {
            com::com_ptr<IUnknown> none;
            EXPECT_EQ(object->QueryInterface(refused, none.put_void()), E_NOINTERFACE);
        }

        com::com_ptr<IProvideClassInfo> info;
        ASSERT_EQ(object->QueryInterface(IID_IProvideClassInfo, info.put_void()), S_OK);
        com::com_ptr<ITypeInfo> class_info;
        // The class type info names the coclass, "COSInfo" or "CConfig", rather than the ProgID.
        ASSERT_EQ(info->GetClassInfo(class_info.put()), S_OK);
        com::bstr name;
        ASSERT_EQ(class_info->GetDocumentation(MEMBERID_NIL, name.out(), nullptr, nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(name.view(), c.class_name);
    }
}

}  // namespace
