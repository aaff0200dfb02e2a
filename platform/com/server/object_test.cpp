/*
 * Exercises the object base, create_object, the class factory, the module object and the exported
 * entry points through small test classes. Global counters record destructions and final_release
 * calls. The fixture records the binary's lock count before each test and checks it is back to
 * that value afterwards, so every object, factory and LockServer call a test makes must be
 * released before it ends. Aggregation is tested with a real outer class and with a hand-made
 * outer unknown that counts what is delegated to it.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/com/error_info.h"
#include "platform/com/module_exports.h"
#include "platform/com/server/class_factory.h"
#include "platform/com/server/module.h"
#include "platform/com/server/object.h"
#include "platform/registry/testing/temp_home.h"

namespace {

using com::com_ptr;
using com::server::create_object;

constexpr IID IID_IAlpha = com::guid("{0F6C1A10-51D2-4F3B-9E71-3C2B5A6D7E01}");
constexpr IID IID_IBeta = com::guid("{0F6C1A10-51D2-4F3B-9E71-3C2B5A6D7E02}");
// Only CAliased's extended table answers this IID.
constexpr IID IID_IAlias = com::guid("{0F6C1A10-51D2-4F3B-9E71-3C2B5A6D7E03}");
constexpr CLSID CLSID_Thing = com::guid("{0F6C1A10-51D2-4F3B-9E71-3C2B5A6D7E10}");

struct IAlpha : IUnknown {
    static constexpr const IID& iid() { return IID_IAlpha; }
    virtual int alpha() = 0;
};

// IBeta derives from IDispatch, so the default table also answers IID_IDispatch through IBeta
// without IDispatch being listed.
struct IBeta : IDispatch {
    static constexpr const IID& iid() { return IID_IBeta; }
    virtual int beta() = 0;
};

// The four dispatch slots, unused here.
template <class I>
struct no_dispatch : I {
    // Reports zero type infos; the other slots exist only so classes deriving from IDispatch are
    // not abstract.
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

// Reset in SetUp; incremented by the test classes' destructors and by CThing's final_release.
int destroyed = 0;
int final_releases = 0;

// The table holds IAlpha, IBeta and IDispatch via IBeta. The identity is IAlpha's IUnknown,
// because IAlpha is listed first.
class CThing : public com::server::object<CThing, IAlpha, no_dispatch<IBeta>> {
public:
    ~CThing() override { ++destroyed; }
    // Found by name and hides the base's empty default; it runs just before delete.
    void final_release() { ++final_releases; }
    int alpha() override { return 1; }
    int beta() override { return 2; }
};

class CFailing : public com::server::object<CFailing, IAlpha> {
public:
    ~CFailing() override { ++destroyed; }
    // A failure here makes create_object drop its own reference, which destroys the object before
    // anything is handed out.
    HRESULT final_construct() { return E_ACCESSDENIED; }
    int alpha() override { return 0; }
};

// Answers a further IID through its own table.
class CAliased : public com::server::object<CAliased, IAlpha> {
public:
    static constexpr table_type interface_table() {
        auto table = default_interface_table();
        table.add(IID_IAlias, &com::server::detail::cast_to<CAliased, IAlpha>);
        return table;
    }
    int alpha() override { return 3; }
};

class CSolitary : public com::server::object<CSolitary, IAlpha> {
public:
    // create_object refuses an outer object for this class before allocating, so nothing is
    // constructed.
    static constexpr bool aggregatable = false;
    int alpha() override { return 4; }
};

// A base destroyed after the object's own base: what it sees is what code running at the
// very end of the object's destruction sees.
LONG locks_seen_last = -1;
struct destroyed_last {
    virtual ~destroyed_last() { locks_seen_last = com::server::module_lock_count(); }
};

// destroyed_last is listed first, so its destructor runs after object's. It still sees the lock
// held, because unlock_module runs in operator delete, after every destructor.
class CLastBase : public destroyed_last, public com::server::object<CLastBase, IAlpha> {
public:
    int alpha() override { return 5; }
};

// Constructors that throw what a constructor may throw.
class CThrowing : public com::server::object<CThrowing, IAlpha> {
public:
    // Only bad_alloc is caught around new T() in create_object. This exception leaves it, and the
    // factory test expects E_UNEXPECTED with the message in the error description.
    CThrowing() { throw std::runtime_error("the configuration cannot be read"); }
    int alpha() override { return 6; }
};

class CStarved : public com::server::object<CStarved, IAlpha> {
public:
    // object() has already taken the lock when this throws. The new-expression then frees the
    // memory through the class's operator delete, which unlocks, so the count stays balanced;
    // create_object returns E_OUTOFMEMORY.
    CStarved() { throw std::bad_alloc(); }
    int alpha() override { return 7; }
};

class ObjectTest : public platform::registry::testing::TempHomeTest {
protected:
    void SetUp() override {
        destroyed = 0;
        final_releases = 0;
        // The baseline need not be zero, since other objects in the binary may hold locks.
        locks_before_ = com::server::module_lock_count();
    }
    void TearDown() override { EXPECT_EQ(com::server::module_lock_count(), locks_before_); }
    LONG locks_before_ = 0;
};

TEST_F(ObjectTest, AnswersItsTableWithOneIdentity) {
    com_ptr<IAlpha> alpha;
    ASSERT_EQ((create_object<CThing, IAlpha>(alpha)), S_OK);
    com_ptr<IBeta> beta;
    ASSERT_EQ(alpha.query(beta), S_OK);
    EXPECT_EQ(beta->beta(), 2);
    com_ptr<IDispatch> dispatch;
    ASSERT_EQ(alpha.query(dispatch), S_OK);
    // The IDispatch row casts through IBeta, so both pointers are the same subobject.
    EXPECT_EQ(static_cast<IDispatch*>(beta.get()), dispatch.get());  // IDispatch is IBeta's

    com_ptr<IUnknown> from_alpha, from_beta;
    ASSERT_EQ(alpha.query(from_alpha), S_OK);
    ASSERT_EQ(beta.query(from_beta), S_OK);
    // IUnknown from any interface is own_identity, which gives one identity per object.
    EXPECT_EQ(from_alpha, from_beta);

    // The non-null start value shows that a failed query clears the out pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(alpha->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(alpha->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ObjectTest, CountsReferencesAndDiesWithTheLast) {
    IAlpha* raw = nullptr;
    // create_object's own reference is released after the query added one, leaving exactly 1.
    ASSERT_EQ(create_object<CThing>(nullptr, IID_IAlpha, reinterpret_cast<void**>(&raw)), S_OK);
    EXPECT_EQ(com::server::module_lock_count(), locks_before_ + 1);
    EXPECT_EQ(raw->AddRef(), 2u);
    IBeta* beta = nullptr;
    // The query raises the count to 3; the two releases below bring it to 2 and 1. The last
    // release runs final_release and then deletes.
    raw->QueryInterface(IID_IBeta, reinterpret_cast<void**>(&beta));
    EXPECT_EQ(beta->Release(), 2u);
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(final_releases, 1);
}

TEST_F(ObjectTest, FailedFinalConstructDestroysTheObject) {
    com_ptr<IAlpha> alpha;
    EXPECT_EQ((create_object<CFailing, IAlpha>(alpha)), E_ACCESSDENIED);
    EXPECT_FALSE(alpha);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ObjectTest, UnsupportedInterfaceAtCreationDestroysTheObject) {
    com_ptr<IUnknown> unknown;
    // The failed query leaves only create_object's reference, and releasing it destroys the
    // object.
    EXPECT_EQ(create_object<CThing>(nullptr, IID_IClassFactory, unknown.put_void()), E_NOINTERFACE);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ObjectTest, ClassMayExtendItsTable) {
    com_ptr<IAlpha> alpha;
    ASSERT_EQ((create_object<CAliased, IAlpha>(alpha)), S_OK);
    com_ptr<IUnknown> alias;
    ASSERT_EQ(alpha.query(IID_IAlias, alias.put_void()), S_OK);
    // The alias row returns the IAlpha subobject, so casting back and calling alpha gives 3.
    EXPECT_EQ(static_cast<IAlpha*>(static_cast<IUnknown*>(alias.get()))->alpha(), 3);
}

// ---- Aggregation ------------------------------------------------------------------

// An outer object that hands out the inner object's IBeta as its own.
class COuter : public com::server::object<COuter, IAlpha> {
public:
    // set_outer has not been called for COuter, so controlling_unknown is its own identity. The
    // inner CThing delegates its IUnknown methods to it.
    HRESULT final_construct() {
        return create_object<CThing>(controlling_unknown(), IID_IUnknown, inner_.put_void());
    }
    HRESULT query_unlisted(REFIID riid, void** out) {
        // IBeta and IDispatch are not in COuter's table and go to the inner object. The AddRef
        // done there goes through IBeta, which delegates, so the reference lands on COuter.
        if (riid == IID_IBeta || riid == IID_IDispatch) return inner_->QueryInterface(riid, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    int alpha() override { return 10; }

private:
    // Holds the inner object's own count. When COuter is deleted this releases it, which destroys
    // the inner CThing.
    com_ptr<IUnknown> inner_;
};

// A hand-made outer unknown that counts what the inner object delegates to it.
struct counting_outer : IUnknown {
    // Starts at 1 for the stack owner; Release never deletes.
    ULONG references = 1;
    int queries = 0;
    // Answers every IID with itself, so any delegated query is visible as a count.
    HRESULT QueryInterface(REFIID, void** out) override {
        ++queries;
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
};

TEST_F(ObjectTest, AggregateShowsTheOuterIdentityThroughEveryInterface) {
    com_ptr<IAlpha> outer;
    ASSERT_EQ((create_object<COuter, IAlpha>(outer)), S_OK);
    com_ptr<IBeta> beta;
    ASSERT_EQ(outer.query(beta), S_OK);
    EXPECT_EQ(beta->beta(), 2);
    // beta's query for IUnknown is delegated to COuter, so both report COuter's identity.
    EXPECT_TRUE(com::same_object(beta.get(), outer.get()));
    com_ptr<IAlpha> back;
    ASSERT_EQ(beta.query(back), S_OK);  // the inner object knows no IAlpha: the outer answers
    EXPECT_EQ(back->alpha(), 10);
    beta.reset();
    back.reset();
    EXPECT_EQ(destroyed, 0);
    outer.reset();
    // COuter itself has no counter, so the 1 is the inner CThing destroyed by inner_'s release.
    EXPECT_EQ(destroyed, 1);  // the inner object goes with its outer one
}

TEST_F(ObjectTest, InnerUnknownKeepsItsOwnCountWhileOthersDelegate) {
    counting_outer outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(create_object<CThing>(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    // set_outer only stores the pointer. The IUnknown query goes through inner_unknown, which
    // counts on the inner object.
    EXPECT_EQ(outer.references, 1u);  // creation takes no reference on the outer object

    IUnknown* again = nullptr;
    // The inner unknown answers IUnknown with itself, raising its own count to 2; the release
    // below brings it back to 1.
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, inner);
    EXPECT_EQ(inner->Release(), 1u);

    // Interfaces other than the inner unknown count on the outer object: the client
    // that receives them releases them through the outer one.
    IBeta* beta = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IBeta, reinterpret_cast<void**>(&beta)), S_OK);
    EXPECT_NE(static_cast<IUnknown*>(beta), inner);
    // The AddRef in internal_query_interface goes through IBeta, which delegates, so the outer
    // count goes from 1 to 2.
    EXPECT_EQ(outer.references, 2u);
    EXPECT_EQ(beta->AddRef(), 3u);
    beta->Release();
    void* via_beta = nullptr;
    // Delegated to the outer, which returns itself and adds a reference: 2 to 3. The two releases
    // below bring it back to 1.
    beta->QueryInterface(IID_IAlpha, &via_beta);
    EXPECT_EQ(outer.queries, 1);
    EXPECT_EQ(via_beta, &outer);
    outer.Release();
    beta->Release();
    EXPECT_EQ(outer.references, 1u);

    EXPECT_EQ(destroyed, 0);
    // This was the only reference on the inner object's own count, so the object is destroyed.
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ObjectTest, AggregationRules) {
    counting_outer outer;
    void* out = reinterpret_cast<void*>(1);
    // An outer object with any IID but IID_IUnknown is refused before allocation, and out is
    // cleared.
    EXPECT_EQ(create_object<CThing>(&outer, IID_IAlpha, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    // A class marked not aggregatable is refused even with IID_IUnknown.
    EXPECT_EQ(create_object<CSolitary>(&outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(destroyed, 0);
}

// ---- Class factory ----------------------------------------------------------------

TEST_F(ObjectTest, FactoryCreatesStandaloneAndAggregatedObjects) {
    com_ptr<IClassFactory> factory;
    ASSERT_EQ(com::server::create_class_factory(&create_object<CThing>, IID_IClassFactory,
                                                factory.put_void()),
              S_OK);
    // Only objects and LockServer take locks.
    EXPECT_EQ(com::server::module_lock_count(), locks_before_);  // a factory holds no lock

    com_ptr<IAlpha> alpha;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IAlpha, alpha.put_void()), S_OK);
    EXPECT_EQ(alpha->alpha(), 1);

    counting_outer outer;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IAlpha, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    com_ptr<IUnknown> inner;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, inner.put_void()), S_OK);
    // The aggregated creation hands out the inner, non-delegating unknown, not the outer object.
    EXPECT_NE(inner.get(), &outer);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IAlpha, nullptr), E_POINTER);
}

TEST_F(ObjectTest, LockServerHoldsTheModule) {
    com_ptr<IClassFactory> factory;
    ASSERT_EQ(com::server::create_class_factory(&create_object<CThing>, IID_IClassFactory,
                                                factory.put_void()),
              S_OK);
    // Each LockServer(TRUE) raises the module count and each FALSE lowers it; they are balanced
    // here so TearDown holds.
    factory->LockServer(1);
    factory->LockServer(1);
    EXPECT_EQ(com::server::module_lock_count(), locks_before_ + 2);
    factory->LockServer(0);
    factory->LockServer(0);
    EXPECT_EQ(com::server::module_lock_count(), locks_before_);
}

// ---- Module object ----------------------------------------------------------------

TEST_F(ObjectTest, ModuleHandsOutOneCachedFactoryPerClass) {
    // A null update_registry makes run_classes skip the entry; this test only uses the factory
    // cache.
    com::server::module module({{CLSID_Thing, nullptr, &com::server::create_class_factory,
                                 &create_object<CThing>}});
    com_ptr<IClassFactory> first, second;
    ASSERT_EQ(module.get_class_object(CLSID_Thing, IID_IClassFactory, first.put_void()), S_OK);
    ASSERT_EQ(module.get_class_object(CLSID_Thing, IID_IClassFactory, second.put_void()), S_OK);
    // The second request gets the cached factory, so both pointers are the same.
    EXPECT_EQ(first, second);

    void* out = reinterpret_cast<void*>(1);
    // IID_IAlpha serves as a CLSID that is not in the map.
    EXPECT_EQ(module.get_class_object(IID_IAlpha, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);

    // The answer is S_OK only when the baseline is zero, because the lock count covers the whole
    // binary.
    EXPECT_EQ(module.can_unload_now(), locks_before_ == 0 ? S_OK : S_FALSE);
    com_ptr<IAlpha> alive;
    ASSERT_EQ(first->CreateInstance(nullptr, IID_IAlpha, alive.put_void()), S_OK);
    // The live object's lock keeps the module loaded.
    EXPECT_EQ(module.can_unload_now(), S_FALSE);
    alive.reset();
    EXPECT_EQ(module.can_unload_now(), locks_before_ == 0 ? S_OK : S_FALSE);
}

TEST_F(ObjectTest, TheModuleStaysLockedUntilTheLastBaseDestructorHasRun) {
    com_ptr<IAlpha> alpha;
    ASSERT_EQ((create_object<CLastBase, IAlpha>(alpha)), S_OK);
    alpha.reset();
    EXPECT_EQ(locks_seen_last, locks_before_ + 1);
    EXPECT_EQ(com::server::module_lock_count(), locks_before_);
}

TEST_F(ObjectTest, NoExceptionLeavesAClassFactory) {
    struct Case {
        const char* what;
        com::server::instance_creator creator;
        HRESULT hr;
        const char16_t* description;
    };
    // The std::exception message follows "Unexpected failure: " in the description; bad_alloc maps
    // to E_OUTOFMEMORY and sets no error info.
    const Case cases[] = {
        {"failure", &create_object<CThrowing>, E_UNEXPECTED,
         u"Unexpected failure: the configuration cannot be read"},
        {"out of memory", &create_object<CStarved>, E_OUTOFMEMORY, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        com_ptr<IClassFactory> factory;
        ASSERT_EQ(com::server::create_class_factory(c.creator, IID_IClassFactory,
                                                    factory.put_void()),
                  S_OK);
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IAlpha, &out), c.hr);
        EXPECT_EQ(out, nullptr);
        com::error_details details;
        // take_error returns whether error info was set, so the out-of-memory case must find none.
        EXPECT_EQ(com::take_error(details), c.description != nullptr);
        if (c.description) {
            EXPECT_EQ(details.description, c.description);
        }
    }
}

// A module object whose entry points throw, behind the exports every module defines.
struct throwing_module {
    // out is set before the throw so the test can check that the export clears it.
    HRESULT get_class_object(REFCLSID, REFIID, void** out) {
        *out = reinterpret_cast<void*>(1);
        throw std::bad_alloc();
    }
    HRESULT can_unload_now() { return S_OK; }
    HRESULT register_server() { throw std::logic_error("no registry"); }
    // A thrown value that is not a std::exception leaves only the bare "Unexpected failure"
    // description.
    HRESULT unregister_server() { throw 42; }
} thrower;

}  // namespace

// The test binary's DllGetClassObject, DllCanUnloadNow and registration exports forward to
// thrower.
QUORVEX_COM_MODULE_EXPORTS(thrower)

namespace {

TEST_F(ObjectTest, NoExceptionLeavesTheModuleEntryPoints) {
    void* out = nullptr;
    // The test expects bad_alloc to become E_OUTOFMEMORY, with out cleared.
    EXPECT_EQ(DllGetClassObject(CLSID_Thing, IID_IClassFactory, &out), E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
    com::error_details details;
    EXPECT_EQ(DllRegisterServer(), E_UNEXPECTED);
    ASSERT_TRUE(com::take_error(details));
    EXPECT_EQ(details.description, u"Unexpected failure: no registry");
    EXPECT_EQ(DllUnregisterServer(), E_UNEXPECTED);
    ASSERT_TRUE(com::take_error(details));
    EXPECT_EQ(details.description, u"Unexpected failure");
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
