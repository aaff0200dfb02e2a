// The test server's objects over their lifetime: aggregation, connection points,
// unloading, and dispatch without the type library's registration.
#include <gtest/gtest.h>

#include "platform/com/com_ptr.h"
#include "platform/com/typelib/type_library.h"
#include "platform/com/typelib/typelib_test_support.h"

namespace typelib_test {
namespace {

using com::com_ptr;

// An outer object that hands every interface but IUnknown to its inner object.
class Outer final : public IUnknown {
  public:
    // Only IUnknown is answered here, so the aggregate's identity is this object. Every other IID
    // goes to inner_, and with no inner object the result is E_NOINTERFACE.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner_ ? inner_->QueryInterface(riid, out) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    // Release never deletes. refs_ starts at 1 for the owning stack frame, so the test can check
    // that it returns to 1 once every reference taken through the widget is dropped.
    ULONG Release() override { return --refs_; }  // lives on the test's stack

    ULONG refs_ = 1;
    // Holds the widget's own IUnknown from an aggregated CoCreateInstance. It must be reset before
    // the Outer is destroyed.
    com_ptr<IUnknown> inner_;
};

// A sink for the event interface that counts what it is told.
class EventSink final : public IDispatch {
  public:
    // The same IDispatch pointer answers IUnknown, IDispatch and the event dispinterface, so a
    // connection point can query the sink for the event IID.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__ITestWidgetEvents) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    // Release never deletes, so refs_ shows how many references a connection point holds beyond
    // the initial 1.
    ULONG Release() override { return --refs_; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Invoke only counts calls, so calls_ staying 0 shows that the widget fired nothing.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        ++calls_;
        return S_OK;
    }

    ULONG refs_ = 1;
    int calls_ = 0;
};

using ServerLifecycleTest = RegisteredServerTest;

TEST_F(ServerLifecycleTest, AggregatedWidgetHasTheOuterIdentity) {
    Outer outer;
    // With an outer object, COM requires the creation to ask for IID_IUnknown. The request at the
    // end of this test asks for ITestWidget and is refused.
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               outer.inner_.put_void()),
              S_OK);
    com_ptr<ITestWidget> widget;
    ASSERT_EQ(outer.QueryInterface(IID_ITestWidget, widget.put_void()), S_OK);
    // The inner widget's interfaces forward AddRef to the outer object, so the outer count rises
    // instead of the widget's.
    EXPECT_GT(outer.refs_, 1u);  // the widget's references are the outer object's

    com_ptr<IUnknown> identity;
    ASSERT_EQ(widget->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
    // The widget's QueryInterface for IUnknown goes to the outer object, which returns itself.
    EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));

    // The aggregated object still dispatches from its type library.
    com_ptr<IDispatch> dispatch;
    ASSERT_EQ(widget.query(dispatch), S_OK);
    std::u16string name = u"echo";
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    // The lowercase "echo" resolves to DISPID 1, Echo's member id in the library description,
    // because name lookup ignores case.
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1);

    identity.reset();
    dispatch.reset();
    widget.reset();
    // After all three references through the widget are released, the outer count is back to its
    // initial 1.
    EXPECT_EQ(outer.refs_, 1u);
    outer.inner_.reset();

    com_ptr<ITestWidget> refused;
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, &outer, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                               refused.put_void()),
              CLASS_E_NOAGGREGATION);
}

TEST_F(ServerLifecycleTest, SinksAreAdvisedAndUnadvisedButNeverCalled) {
    com_ptr<ITestWidget> widget;
    ASSERT_EQ(com::create_instance(test_widget_progid, widget), S_OK);
    com_ptr<IConnectionPointContainer> container;
    ASSERT_EQ(widget.query(container), S_OK);
    com_ptr<IConnectionPoint> point;
    // The widget only has connection points for IPropertyNotifySink and the event dispinterface,
    // so asking for ITestWidget fails. point is then looked up again because the failing call was
    // given its slot.
    ASSERT_EQ(container->FindConnectionPoint(DIID__ITestWidgetEvents, point.put()), S_OK);
    EXPECT_EQ(container->FindConnectionPoint(IID_ITestWidget, point.put()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(DIID__ITestWidgetEvents, point.put()), S_OK);

    EventSink sink;
    DWORD cookie = 0;
    // Advise hands out a nonzero cookie and keeps a reference on the sink.
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_GT(sink.refs_, 1u);

    com::bstr echoed;
    ASSERT_EQ(widget->put_Name(com::bstr(u"changed").get()), S_OK);
    // Neither a property change nor a method call fires an event on the advised sink.
    ASSERT_EQ(widget->Echo(com::bstr(u"x").get(), echoed.out()), S_OK);
    EXPECT_EQ(sink.calls_, 0);

    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    // Unadvise releases the sink's reference. The cookie is then unknown, so a second Unadvise
    // fails.
    EXPECT_EQ(sink.refs_, 1u);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
}

TEST_F(ServerLifecycleTest, ServerUnloadsWhenNothingOfItIsHeld) {
    com_ptr<ITestWidget> widget;
    ASSERT_EQ(com::create_instance(test_widget_progid, widget), S_OK);
    com_ptr<IDispatch> dispatch;
    ASSERT_EQ(widget.query(dispatch), S_OK);
    com_ptr<ITypeInfo> info;
    ASSERT_EQ(dispatch->GetTypeInfo(0, 0, info.put()), S_OK);
    ASSERT_TRUE(test_server_mapped());

    // Type information handed out keeps the module, as its objects do.
    dispatch.reset();
    widget.reset();
    // The widget is gone, but the held ITypeInfo still keeps the server loaded.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(test_server_mapped());

    info.reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(test_server_mapped());

    // And it comes back on the next creation.
    ASSERT_EQ(com::create_instance(test_widget_progid, widget), S_OK);
    EXPECT_TRUE(test_server_mapped());
}

TEST_F(ServerLifecycleTest, DispatchFailsWithoutTheLibraryRegistration) {
    // The library is unregistered for SYS_WIN64 only. The widget's class registration is left in
    // place, so creation still succeeds.
    ASSERT_EQ(UnRegisterTypeLib(LIBID_TypelibTest, 1, 0, test_library_lcid, SYS_WIN64), S_OK);

    com_ptr<ITestWidget> widget;
    ASSERT_EQ(com::create_instance(test_widget_progid, widget), S_OK);
    com::bstr echoed;
    // A vtable call does not consult the type library, so it still works.
    ASSERT_EQ(widget->Echo(com::bstr(u"vtable").get(), echoed.out()), S_OK);
    EXPECT_EQ(echoed, u"vtable");

    com_ptr<IDispatch> dispatch;
    ASSERT_EQ(widget.query(dispatch), S_OK);
    std::u16string name = u"Echo";
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), TYPE_E_LIBNOTREGISTERED);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Member id 3 is the Name property. Its get fails like name lookup does, before any argument
    // is used.
    EXPECT_EQ(
        dispatch->Invoke(3, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr),
        TYPE_E_LIBNOTREGISTERED);
    com_ptr<ITypeInfo> info;
    EXPECT_EQ(dispatch->GetTypeInfo(0, 0, info.put()), TYPE_E_LIBNOTREGISTERED);
    com::variant point;
    // The record info comes from the registered library, so the call fails. VariantInit has
    // already run, which leaves point VT_EMPTY.
    EXPECT_EQ(widget->GetPointVariant(&point), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(point.vt, VT_EMPTY);
}

}  // namespace
}  // namespace typelib_test
