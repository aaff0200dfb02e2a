// The module's class objects and lock count, through the exports of the built library,
// and the module object's failed start.
#include <gtest/gtest.h>

#include <new>

#include "agent/automation/communicator_ids.h"
#include "agent/automation/communicator_interfaces.h"
#include "agent/automation/communicator_module.h"
#include "agent/automation/testing/communicator_fixture.h"
#include "platform/com/com_ptr.h"

namespace {

using communicator_testing::exports;
using communicator_testing::HomeTest;

// Two calls must give the same factory pointer, so the module keeps its class objects instead of
// creating one per call.
TEST_F(HomeTest, ClassObjectsExistForTheThreeClassesOnlyAndAreKept) {
    for (const CLSID& clsid : {CLSID_COSInfo, CLSID_CAgent, CLSID_CConfig}) {
        com::com_ptr<IClassFactory> first, second;
        ASSERT_EQ(exports().get_class_object(clsid, IID_IClassFactory, first.put_void()), S_OK);
        ASSERT_EQ(exports().get_class_object(clsid, IID_IClassFactory, second.put_void()), S_OK);
        EXPECT_EQ(first.get(), second.get());
    }
    // The out pointer is set to a non-null value first, so the test can see that the failure path
    // clears it. The LIBID is a known id but not a class.
    void* none = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(exports().get_class_object(LIBID_Communicator, IID_IClassFactory, &none),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);
}

TEST_F(HomeTest, LibraryMayUnloadOnlyWithoutLiveObjectsOrLocks) {
    com::com_ptr<IClassFactory> factory;
    ASSERT_EQ(exports().get_class_object(CLSID_CAgent, IID_IClassFactory, factory.put_void()),
              S_OK);
    // Holding a factory does not count against unloading.
    EXPECT_EQ(exports().can_unload_now(), S_OK) << "a kept factory does not hold the library";

    com::com_ptr<IAgent> agent;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IAgent, agent.put_void()), S_OK);
    com::com_ptr<iStatus> status;
    ASSERT_EQ(agent->get_Status(status.put()), S_OK);
    EXPECT_EQ(exports().can_unload_now(), S_FALSE);
    agent.reset();
    // The iStatus taken from the agent keeps the object, and so the library, alive after the agent
    // itself is released.
    EXPECT_EQ(exports().can_unload_now(), S_FALSE) << "a navigated interface holds the object";
    status.reset();
    EXPECT_EQ(exports().can_unload_now(), S_OK);

    // LockServer(1) and LockServer(0) raise and lower the lock count that can_unload_now checks.
    ASSERT_EQ(factory->LockServer(1), S_OK);
    EXPECT_EQ(exports().can_unload_now(), S_FALSE);
    ASSERT_EQ(factory->LockServer(0), S_OK);
    EXPECT_EQ(exports().can_unload_now(), S_OK);
}

// A minimal outer object: it only owns the inner one.
class Outer final : public IUnknown {
  public:
    // The outer object answers IUnknown itself and forwards every other IID to the inner object's
    // own unknown. The interfaces it receives that way come from the inner object.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(riid, out);
    }
    ULONG AddRef() override { return ++references; }
    // The counts never delete anything, because Outer lives on the stack.
    ULONG Release() override { return --references; }
    ULONG references = 1;
    IUnknown* inner = nullptr;
};

TEST_F(HomeTest, ClassesCanBeAggregated) {
    for (const CLSID& clsid : {CLSID_COSInfo, CLSID_CAgent, CLSID_CConfig}) {
        com::com_ptr<IClassFactory> factory;
        ASSERT_EQ(exports().get_class_object(clsid, IID_IClassFactory, factory.put_void()), S_OK);
        // The outer object is passed as the controlling unknown and IID_IUnknown is requested, so
        // outer.inner receives the inner object's own unknown.
        Outer outer;
        ASSERT_EQ(
            factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
            S_OK);
        com::com_ptr<IDispatch> dispatch;
        ASSERT_EQ(outer.QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
        com::com_ptr<IUnknown> identity;
        ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
        // An interface of the aggregated object must route QueryInterface for IUnknown to the
        // outer object.
        EXPECT_EQ(identity.get(), &outer);
        identity.reset();
        dispatch.reset();
        // Releasing both pointers brings the outer count back to 1, which shows the inner
        // interfaces counted references on the outer object.
        EXPECT_EQ(outer.references, 1u);
        // The last release of the inner unknown ends the object, so can_unload_now reports S_OK
        // after the loop.
        outer.inner->Release();
    }
    EXPECT_EQ(exports().can_unload_now(), S_OK);
}

// Throws instead of building a map, to drive the constructor down its failure path.
std::vector<com::server::object_map_entry> failing_object_map() { throw std::bad_alloc(); }

TEST(CommunicatorModule, FailedStartMakesTheEntryPointsFail) {
    // Static storage, not the heap, as the header requires of a module object.
    static CCommunicatorModule module(&failing_object_map);
    EXPECT_FALSE(module.initialised());
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(module.get_class_object(CLSID_CAgent, IID_IClassFactory, &out), E_UNEXPECTED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(module.register_server(), E_UNEXPECTED);
    EXPECT_EQ(module.unregister_server(), E_UNEXPECTED);
    // can_unload_now is the one entry point that still answers normally.
    EXPECT_EQ(module.can_unload_now(), S_OK);

    // The default builder starts cleanly, so the failure above came from the replaced map alone.
    static CCommunicatorModule started;
    EXPECT_TRUE(started.initialised());
}

}  // namespace
