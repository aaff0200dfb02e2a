// CAgent as a client sees it: created through COM from the built library.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "agent/automation/communicator_interfaces.h"
#include "agent/automation/testing/communicator_fixture.h"
#include "platform/com/com_ptr.h"
#include "platform/com/typelib/typeinfo.h"
#include "platform/text/text.h"

namespace {

using communicator_testing::RegisteredTest;

// Each test gets a fresh agent created through COM by its ProgID, after the base fixture's setup
// has run.
class AgentTest : public RegisteredTest {
  protected:
    void SetUp() override {
        RegisteredTest::SetUp();
        ASSERT_EQ(com::create_instance(u"Communicator.Agent", agent_), S_OK);
    }

    // The object's reference count, read without changing it.
    ULONG references() {
        // Release's return value is the count after release, which equals the count before the
        // AddRef. For example, a count of 1 becomes 2 and Release returns 1.
        agent_->AddRef();
        return agent_->Release();
    }

    com::com_ptr<IAgent> agent_;
};

// The cases list the interfaces the agent must answer and the ones it must refuse. IOSInfo and
// IConfig belong to other classes, and _IAgentEvents is offered only through a connection point.
TEST_F(AgentTest, AnswersExactlyItsInterfaces) {
    struct Case {
        const char* name;
        IID iid;
        bool answered;
    };
    const Case cases[] = {
        {"IUnknown", IID_IUnknown, true},
        {"IAgent", IID_IAgent, true},
        {"IDispatch", IID_IDispatch, true},
        {"IConfiguration", IID_IConfiguration, true},
        {"iStatus", IID_iStatus, true},
        {"IStatusVariant", IID_IStatusVariant, true},
        {"ICredentialSupport", IID_ICredentialSupport, true},
        {"IConnectionPointContainer", IID_IConnectionPointContainer, true},
        {"IProvideClassInfo2", IID_IProvideClassInfo2, true},
        {"IProvideClassInfo", IID_IProvideClassInfo, true},
        {"ISupportErrorInfo", IID_ISupportErrorInfo, false},
        {"IOSInfo", IID_IOSInfo, false},
        {"IConfig", IID_IConfig, false},
        {"_IAgentEvents", DIID__IAgentEvents, false},
        {"IPropertyNotifySink", IID_IPropertyNotifySink, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* raw = nullptr;
        const HRESULT hr = agent_->QueryInterface(c.iid, &raw);
        if (!c.answered) {
            // A refused query must also clear the out-pointer.
            EXPECT_EQ(hr, E_NOINTERFACE);
            EXPECT_EQ(raw, nullptr);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        // Adopting takes over the reference that QueryInterface added, so each answered case is
        // released.
        auto answered = com::com_ptr<IUnknown>::adopt(static_cast<IUnknown*>(raw));
        // Every answer must lead back to the same COM object as agent_.
        EXPECT_TRUE(com::same_object(answered.get(), agent_.get()));
    }
}

TEST_F(AgentTest, DispatchIsTheAgentInterface) {
    com::com_ptr<IDispatch> dispatch;
    ASSERT_EQ(agent_.query(dispatch), S_OK);
    // IDispatch is IAgent's own base, not a separate implementation, so the pointers compare
    // equal.
    EXPECT_EQ(dispatch.get(), static_cast<IDispatch*>(agent_.get()));

    LPOLESTR name = const_cast<LPOLESTR>(u"AddToBackupList");
    DISPID id = 0;
    // Names are looked up under locale 0x409, US English, the library's LCID.
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0x409, &id), S_OK);
    EXPECT_EQ(id, 3);
}

TEST_F(AgentTest, NavigationPropertiesHandOutTheAgentItselfCounted) {
    struct Case {
        const char* name;
        // Captureless lambdas convert to this plain function pointer, which lets each case call a
        // different navigation property.
        HRESULT (*get)(IAgent*, IUnknown**);
        IID iid;
    };
    const Case cases[] = {
        {"Status",
         [](IAgent* a, IUnknown** out) { return a->get_Status(reinterpret_cast<iStatus**>(out)); },
         IID_iStatus},
        {"StatusVariant",
         [](IAgent* a, IUnknown** out) {
             return a->get_StatusVariant(reinterpret_cast<IStatusVariant**>(out));
         },
         IID_IStatusVariant},
        {"CredentialSupport",
         [](IAgent* a, IUnknown** out) {
             return a->get_CredentialSupport(reinterpret_cast<ICredentialSupport**>(out));
         },
         IID_ICredentialSupport},
        // Configuration asks the engine first; the agent's engine tests cover it.
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ULONG before = references();
        IUnknown* raw = nullptr;
        ASSERT_EQ(c.get(agent_.get(), &raw), S_OK);
        auto navigated = com::com_ptr<IUnknown>::adopt(raw);
        // The count must rise by exactly one: the property adds one reference and hands it to the
        // caller.
        EXPECT_EQ(references(), before + 1);
        EXPECT_TRUE(com::same_object(navigated.get(), agent_.get()));

        com::com_ptr<IUnknown> asked;
        ASSERT_EQ(agent_->QueryInterface(c.iid, asked.put_void()), S_OK);
        // The property must hand out the same interface pointer that QueryInterface gives for that
        // IID.
        EXPECT_EQ(asked.get(), navigated.get());
    }
}

TEST_F(AgentTest, NavigatedInterfaceKeepsTheAgentAlive) {
    com::com_ptr<iStatus> status;
    ASSERT_EQ(agent_->get_Status(status.put()), S_OK);
    // Only the navigated iStatus reference is left. The call below works only if that reference
    // keeps the agent alive.
    agent_.reset();
    LPOLESTR name = const_cast<LPOLESTR>(u"LocalSpaceUsed");
    DISPID id = 0;
    EXPECT_EQ(status->GetIDsOfNames(IID_NULL, &name, 1, 0x409, &id), S_OK);
    EXPECT_EQ(id, 21);
}

// The same name can map to different DISPIDs, or to none, depending on which dual interface is
// asked. IStatusVariant lacks the RemoteNoOfVersion pair and GetAllThreadInformation, and IAgent
// does not know iStatus members.
TEST_F(AgentTest, EachDualInterfaceDispatchesFromItsOwnDescription) {
    com::com_ptr<iStatus> status;
    com::com_ptr<IStatusVariant> status_variant;
    com::com_ptr<IConfiguration> configuration;
    com::com_ptr<ICredentialSupport> credentials;
    ASSERT_EQ(agent_.query(status), S_OK);
    ASSERT_EQ(agent_.query(status_variant), S_OK);
    ASSERT_EQ(agent_.query(configuration), S_OK);
    ASSERT_EQ(agent_.query(credentials), S_OK);

    struct Case {
        const char* interface_name;
        IDispatch* dispatch;
        const char16_t* member;
        DISPID expected;  // DISPID_UNKNOWN: the interface has no such member
    };
    const Case cases[] = {
        {"iStatus", status.get(), u"GetScheduleThreadInformation", 39},
        {"IStatusVariant", status_variant.get(), u"GetScheduleThreadInformation", 38},
        {"iStatus", status.get(), u"RemoteNoOfVersion", 38},
        {"IStatusVariant", status_variant.get(), u"RemoteNoOfVersion", DISPID_UNKNOWN},
        {"iStatus", status.get(), u"GetPurgeThreadInformation", 80},
        {"IStatusVariant", status_variant.get(), u"GetAllThreadInformation", DISPID_UNKNOWN},
        {"IStatusVariant", status_variant.get(), u"GetLastLog", 37},
        {"IConfiguration", configuration.get(), u"ScheduledBackupList", 29},
        {"IConfiguration", configuration.get(), u"GetLocalDirectoryListing", DISPID_UNKNOWN},
        {"ICredentialSupport", credentials.get(), u"UserLoginName", 14},
        {"IAgent", agent_.get(), u"Status", 33},
        {"IAgent", agent_.get(), u"LocalSpaceUsed", DISPID_UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.interface_name) + " " + platform::text::utf16_to_utf8(c.member));
        LPOLESTR name = const_cast<LPOLESTR>(c.member);
        DISPID id = 0;
        const HRESULT hr = c.dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0x409, &id);
        // A DISPID_UNKNOWN expectation means the lookup must fail with DISP_E_UNKNOWNNAME.
        if (c.expected == DISPID_UNKNOWN) {
            EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
        } else {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(id, c.expected);
        }
    }
}

TEST_F(AgentTest, GetLocalDirectoryListingIsNotImplementedAndWritesNothing) {
    // The cases cover a null BSTR, an empty one and a real path. Every case must give E_NOTIMPL.
    const char16_t* directories[] = {nullptr, u"", u"/home/user/Documents"};
    for (const char16_t* directory : directories) {
        com::bstr argument(directory ? directory : u"");
        // This non-null marker is only compared, never read or freed. It shows whether the
        // out-parameter was left as it was.
        BSTR untouched = reinterpret_cast<BSTR>(0x1234);
        BSTR data = untouched;
        EXPECT_EQ(agent_->GetLocalDirectoryListing(directory ? argument.get() : nullptr, &data),
                  E_NOTIMPL);
        EXPECT_EQ(data, untouched);
    }

    // Script callers see the same HRESULT and no result.
    com::variant argument(std::u16string_view(u"/tmp"));
    // There is one positional argument and there are no named arguments.
    DISPPARAMS params{&argument, nullptr, 1, 0};
    com::variant result;
    EXCEPINFO excep{};
    const HRESULT hr =
        agent_->Invoke(7, IID_NULL, 0x409, DISPATCH_METHOD, &params, &result, &excep, nullptr);
    // A dispatch layer may report the failure as DISP_E_EXCEPTION carrying the scode, or return it
    // directly. Both are accepted as long as the code is E_NOTIMPL.
    if (hr == DISP_E_EXCEPTION) {
        EXPECT_EQ(excep.scode, E_NOTIMPL);
    } else {
        EXPECT_EQ(hr, E_NOTIMPL);
    }
    EXPECT_EQ(result.vt, VT_EMPTY);
    // excep starts zeroed and SysFreeString ignores null, so freeing fields that were never filled
    // is harmless.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
}

// The default source interface must be the event dispinterface. The class's documentation must
// give its name and help string.
TEST_F(AgentTest, ClassInformationNamesTheAgentAndItsEventSource) {
    com::com_ptr<IProvideClassInfo2> info2;
    ASSERT_EQ(agent_.query(info2), S_OK);
    GUID source{};
    ASSERT_EQ(info2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_EQ(source, DIID__IAgentEvents);

    com::com_ptr<IProvideClassInfo> info;
    ASSERT_EQ(agent_.query(info), S_OK);
    com::com_ptr<ITypeInfo> class_info;
    ASSERT_EQ(info->GetClassInfo(class_info.put()), S_OK);
    com::bstr name;
    com::bstr help;
    ASSERT_EQ(class_info->GetDocumentation(MEMBERID_NIL, name.out(), help.out(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(name.view(), u"CAgent");
    EXPECT_EQ(help.view(), u"Agent Class");
}

// A sink for both connection points that counts every call beyond IUnknown.
class RecordingSink final : public IPropertyNotifySink, public IDispatch {
  public:
    // IUnknown and IPropertyNotifySink map to one base, so the sink's identity stays stable. The
    // event dispinterface is served through the IDispatch base.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IPropertyNotifySink) {
            *out = static_cast<IPropertyNotifySink*>(this);
        } else if (riid == IID_IDispatch || riid == DIID__IAgentEvents) {
            *out = static_cast<IDispatch*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // The counts never delete the object, since the sinks live on the stack. They only let the
    // test see that every reference taken was returned.
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }

    HRESULT OnChanged(DISPID) override { return called(); }
    HRESULT OnRequestEdit(DISPID) override { return called(); }
    HRESULT GetTypeInfoCount(UINT*) override { return called(); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return called(); }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return called(); }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return called();
    }

    // The count starts at 1 for the test's own hold on the sink.
    std::atomic<ULONG> references{1};
    int calls = 0;

  private:
    HRESULT called() {
        ++calls;
        return S_OK;
    }
};

TEST_F(AgentTest, ConnectionPointsAcceptSinksAndNeverCallThem) {
    com::com_ptr<IConnectionPointContainer> container;
    ASSERT_EQ(agent_.query(container), S_OK);

    com::com_ptr<IConnectionPoint> unknown_point;
    // A connection point is found only for the interfaces the agent offers, so IDispatch gets
    // CONNECT_E_NOCONNECTION.
    EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, unknown_point.put()),
              CONNECT_E_NOCONNECTION);

    com::com_ptr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
    std::vector<IID> offered;
    IConnectionPoint* next = nullptr;
    // A null fetched-count is allowed when one element is asked for. Each point is released once
    // its interface IID has been read.
    while (points->Next(1, &next, nullptr) == S_OK) {
        IID iid{};
        next->GetConnectionInterface(&iid);
        offered.push_back(iid);
        next->Release();
    }
    // Exactly two connection points are offered.
    EXPECT_EQ(offered.size(), 2u);

    RecordingSink sinks[4];
    struct Advised {
        com::com_ptr<IConnectionPoint> point;
        DWORD cookie;
    };
    std::vector<Advised> advised;
    for (int i = 0; i < 4; ++i) {
        // Even indexes advise the property-notify point and odd ones the event point, giving two
        // sinks each.
        const IID& iid = i % 2 ? DIID__IAgentEvents : IID_IPropertyNotifySink;
        EXPECT_NE(std::find(offered.begin(), offered.end(), iid), offered.end());
        com::com_ptr<IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(iid, point.put()), S_OK);
        DWORD cookie = 0;
        // The IPropertyNotifySink base stands for the whole sink. Each connection point asks it
        // for the interface that point needs.
        ASSERT_EQ(point->Advise(static_cast<IPropertyNotifySink*>(&sinks[i]), &cookie), S_OK);
        advised.push_back({point, cookie});
    }

    // Whatever the agent is asked, nothing reaches the sinks.
    com::com_ptr<iStatus> status;
    agent_->get_Status(status.put());
    com::com_ptr<IConfiguration> configuration;
    agent_->get_Configuration(configuration.put());
    // get_Configuration's result is ignored above. This query replaces it and asserts that
    // configuration holds a usable pointer.
    ASSERT_EQ(agent_.query(configuration), S_OK);
    BSTR data = nullptr;
    agent_->GetLocalDirectoryListing(nullptr, &data);
    com::bstr list;
    configuration->get_BackupList(list.out());
    configuration->put_BackupList(nullptr);
    com::com_ptr<IStatusVariant> status_variant;
    agent_->get_StatusVariant(status_variant.put());
    com::variant record;
    status_variant->GetStatusInformation(&record);
    // A property write is included because it could prompt an OnChanged notification.
    status_variant->put_RemoteSpaceAllocated(10);

    // After each cookie is unadvised, every sink must show no calls and a count back at 1.
    for (auto& a : advised) EXPECT_EQ(a.point->Unadvise(a.cookie), S_OK);
    for (const auto& sink : sinks) {
        EXPECT_EQ(sink.calls, 0);
        EXPECT_EQ(sink.references, 1u) << "unadvise releases the sink";
    }
}

}  // namespace
