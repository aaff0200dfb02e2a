/*
 * Exercises in-process activation against a test server module that sits next to the test
 * executable. Each ActivationTest gets its own temporary home from its TempHomeTest base. It
 * checks that its apartment initialised, then runs the server's register entry point before the
 * test body. TearDown frees unused libraries and expects the module to be gone, so every test must
 * release each object, factory and lock it takes. ApartmentTest checks per-thread initialisation
 * counting on a fresh thread, where no server has been registered.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/activation.h"
#include "platform/com/error_info.h"
#include "platform/com/module_exports.h"
#include "platform/com/task_memory.h"
#include "platform/com/testing/test_server.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/registry/testing/temp_home.h"

namespace {

namespace reg = platform::registry;
using com::com_ptr;
using com_test::CLSID_Counter;
using com_test::ICounter;

// The two CLSIDs differ only in their last digit. CLSID_Unregistered has no registration except
// where a test points it at the server itself; CLSID_Broken is pointed at paths that cannot serve.
constexpr CLSID CLSID_Unregistered = com::guid("{7C0D1E2F-3A4B-4C5D-8E6F-708192A3B4C5}");
constexpr CLSID CLSID_Broken = com::guid("{7C0D1E2F-3A4B-4C5D-8E6F-708192A3B4C6}");

// The server is expected in the same directory as the test executable, under
// com_test::server_file_name.
std::filesystem::path server_path() {
    return platform::process::executable_path().parent_path() / com_test::server_file_name;
}

// Looks the module up by file name among those mapped into the process, so it reports whether
// anything still keeps the server loaded.
bool server_loaded() {
    return platform::process::module_path_by_name(com_test::server_file_name).has_value();
}

// Calls one of the server's entry points with the module loaded only for the call.
HRESULT call_server(const char* export_name) {
    std::string error;
    auto library = platform::process::Library::load(server_path(), &error);
    if (!library.loaded()) {
        // A load failure is recorded as a non-fatal failure, and E_FAIL is returned so the
        // caller's own check also fails.
        ADD_FAILURE() << error;
        return E_FAIL;
    }
    // A missing export gives a null symbol and so E_FAIL, not a call through null.
    auto entry = reinterpret_cast<HRESULT (*)()>(library.symbol(export_name));
    return entry ? entry() : E_FAIL;
}

// ASSERT_EQ inside this void helper returns only from the helper; the calling test goes on.
void register_inproc(const CLSID& clsid, const std::string& path) {
    reg::Key key;
    ASSERT_EQ(reg::Key::create(reg::Hive::classes_root,
                               u"CLSID\\" + com::to_u16string(clsid) + u"\\InprocServer32", key),
              reg::Status::ok);
    // The path is widened byte by byte, so only ASCII paths reach the registry intact.
    key.set_string(u"", std::u16string(path.begin(), path.end()));
}

class ActivationTest : public platform::registry::testing::TempHomeTest {
protected:
    void SetUp() override {
        // The apartment_ member is constructed before SetUp runs, so its initialisation result can
        // only be checked here.
        ASSERT_EQ(apartment_.result(), S_OK);
        // Registering in every test means each test body starts with the counter class and both of
        // its ProgIDs present.
        ASSERT_EQ(call_server(com::dll_register_server_name), S_OK);
    }
    void TearDown() override {
        // Modules that report they can unload are released here. If the server is still mapped
        // afterwards, something from the test outlived it.
        CoFreeUnusedLibraries();
        EXPECT_FALSE(server_loaded()) << "a test left an object of the server alive";
    }

    // Destroyed after TearDown, so the apartment is still initialised while the unload check runs.
    com::apartment apartment_;
};

TEST_F(ActivationTest, RegistrationWritesTheClassAndApplicationEntries) {
    reg::Key key;
    std::u16string value;
    ASSERT_EQ(reg::Key::open(reg::Hive::classes_root,
                             u"CLSID\\" + com::to_u16string(CLSID_Counter) + u"\\InprocServer32",
                             key),
              reg::Status::ok);
    key.get_string(u"", value);
    // equivalent compares the files themselves, so a differently spelled path to the same module
    // still matches.
    EXPECT_TRUE(std::filesystem::equivalent(std::string(value.begin(), value.end()), server_path()));
    const std::u16string appid = u"AppID\\" + com::to_u16string(com_test::APPID_TestServer);
    ASSERT_EQ(reg::Key::open(reg::Hive::classes_root, appid, key), reg::Status::ok);

    ASSERT_EQ(call_server(com::dll_unregister_server_name), S_OK);
    EXPECT_EQ(reg::Key::open(reg::Hive::classes_root, appid, key), reg::Status::not_found);
    // The shared AppID and CLSID parent keys must survive unregistration, because other entries
    // live under them.
    EXPECT_EQ(reg::Key::open(reg::Hive::classes_root, u"AppID", key), reg::Status::ok);
    EXPECT_EQ(reg::Key::open(reg::Hive::classes_root, u"CLSID", key), reg::Status::ok);
    CLSID clsid{};
    // The ProgID no longer resolves, so unregistration removed the ProgID entries too.
    EXPECT_EQ(CLSIDFromProgID(com_test::counter_progid, &clsid), CO_E_CLASSSTRING);
}

TEST_F(ActivationTest, CreatesByVersionedAndVersionIndependentProgId) {
    for (const char16_t* progid : {com_test::counter_progid, com_test::counter_vi_progid}) {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progid, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_Counter);
        com_ptr<ICounter> counter;
        ASSERT_EQ(com::create_instance(progid, counter), S_OK);
        LONG value = 0;
        counter->Increment(&value);
        counter->Increment(&value);
        EXPECT_EQ(value, 2);
    }
    // The reverse lookup gives the versioned ProgID, in task memory that the caller frees with
    // CoTaskMemFree.
    LPOLESTR progid = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_Counter, &progid), S_OK);
    EXPECT_EQ(std::u16string(progid), com_test::counter_progid);
    CoTaskMemFree(progid);
}

TEST_F(ActivationTest, VersionIndependentProgIdWithoutClsidFollowsCurVer) {
    // With its CLSID subkey gone, the version-independent name can only resolve by following
    // CurVer to the versioned ProgID.
    ASSERT_EQ(reg::delete_key_tree(reg::Hive::classes_root,
                                   std::u16string(com_test::counter_vi_progid) + u"\\CLSID"),
              reg::Status::ok);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(com_test::counter_vi_progid, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Counter);

    // A CurVer that leads nowhere, or in a circle, is an unknown name.
    reg::Key loop;
    ASSERT_EQ(reg::Key::create(reg::Hive::classes_root, u"Loop.A\\CurVer", loop), reg::Status::ok);
    loop.set_string(u"", u"Loop.B");
    ASSERT_EQ(reg::Key::create(reg::Hive::classes_root, u"Loop.B\\CurVer", loop), reg::Status::ok);
    loop.set_string(u"", u"Loop.A");
    // Loop.A and Loop.B alternate, so the hop limit is reached and the name is refused.
    EXPECT_EQ(CLSIDFromProgID(u"Loop.A", &clsid), CO_E_CLASSSTRING);
}

TEST_F(ActivationTest, UnknownNamesAndClassesAreRefused) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"No.Such.Class", &clsid), CO_E_CLASSSTRING);
    // An empty name is refused before any key is opened.
    EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
    com_ptr<IUnknown> object;
    EXPECT_EQ(com::create_instance(u"No.Such.Class", object), CO_E_CLASSSTRING);
    // The failed activation leaves the out pointer null, as the next line checks.
    EXPECT_EQ(com::create_instance(CLSID_Unregistered, object), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(object);
    LPOLESTR progid = nullptr;
    EXPECT_EQ(ProgIDFromCLSID(CLSID_Unregistered, &progid), REGDB_E_CLASSNOTREG);
    // The counter is registered only as an in-process server, so asking for a local server finds
    // no registration.
    EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                               object.put_void()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ActivationTest, BrokenRegistrationsGiveLoaderErrors) {
    com_ptr<IUnknown> object;
    // A path that cannot be loaded maps to CO_E_DLLNOTFOUND.
    register_inproc(CLSID_Broken, "/nonexistent/folder/missing.so");
    EXPECT_EQ(com::create_instance(CLSID_Broken, object), CO_E_DLLNOTFOUND);

    // A real library that is no server.
    const auto runtime = platform::process::module_path_of(reinterpret_cast<void*>(&SysAllocString));
    ASSERT_TRUE(runtime.has_value());
    register_inproc(CLSID_Broken, runtime->string());
    EXPECT_EQ(com::create_instance(CLSID_Broken, object), CO_E_ERRORINDLL);
    // Failed loads leave nothing in the list of loaded server modules.
    EXPECT_TRUE(com::loaded_server_modules().empty());
}

TEST_F(ActivationTest, ServerAnswersOnlyItsOwnClasses) {
    com_ptr<IClassFactory> factory;
    // The factory held here keeps the server loaded for the rest of the test. It is released when
    // the test body ends, before TearDown checks.
    ASSERT_EQ(CoGetClassObject(CLSID_Counter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    // Point another CLSID at the same module: the module itself refuses it.
    register_inproc(CLSID_Unregistered, server_path().string());
    com_ptr<IClassFactory> other;
    EXPECT_EQ(CoGetClassObject(CLSID_Unregistered, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, other.put_void()),
              CLASS_E_CLASSNOTAVAILABLE);
    // Both requests went to one module, and it is listed once.
    EXPECT_EQ(com::loaded_server_modules().size(), 1u);
}

TEST_F(ActivationTest, ServerStaysLoadedWhileObjectsLiveAndIsFreedAfter) {
    com_ptr<ICounter> counter;
    ASSERT_EQ(com::create_instance(CLSID_Counter, counter), S_OK);
    LONG locks = 0;
    // With one live object the module reports one lock.
    counter->ModuleLocks(&locks);
    EXPECT_EQ(locks, 1);
    {
        // A second handle to the module, used only to call DllCanUnloadNow. The unload checks come
        // after its scope ends, because the handle itself keeps the module mapped.
        auto library = platform::process::Library::load(server_path());
        auto can_unload =
            reinterpret_cast<DllCanUnloadNowFunction>(library.symbol(com::dll_can_unload_now_name));
        ASSERT_NE(can_unload, nullptr);
        // A live object makes the module answer S_FALSE, so the CoFreeUnusedLibraries below must
        // leave it loaded.
        EXPECT_EQ(can_unload(), S_FALSE);
        CoFreeUnusedLibraries();
        EXPECT_EQ(com::loaded_server_modules().size(), 1u);
        counter.reset();
        // With the last object released, the module now reports that it may be unloaded.
        EXPECT_EQ(can_unload(), S_OK);
    }
    // The extra handle is closed by now, so this can actually unmap the module.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(com::loaded_server_modules().empty());
    EXPECT_FALSE(server_loaded());

    // And it comes back on the next request.
    ASSERT_EQ(com::create_instance(CLSID_Counter, counter), S_OK);
    // The module was reloaded by the create_instance call above; the next reset lets TearDown see
    // it unloaded again.
    EXPECT_TRUE(server_loaded());
    counter.reset();
}

TEST_F(ActivationTest, LockServerKeepsTheServerLoadedWithoutObjects) {
    com_ptr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_Counter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    com_ptr<IClassFactory> again;
    ASSERT_EQ(CoGetClassObject(CLSID_Counter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               again.put_void()),
              S_OK);
    EXPECT_EQ(factory, again);  // the module keeps one factory per class
    again.reset();

    // LockServer(1) keeps the module loaded with no references held. The later LockServer(0)
    // balances it; without that, TearDown would find the server still loaded.
    factory->LockServer(1);
    factory.reset();
    CoFreeUnusedLibraries();
    // The lock alone kept the module through CoFreeUnusedLibraries.
    ASSERT_TRUE(server_loaded());
    ASSERT_EQ(CoGetClassObject(CLSID_Counter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    factory->LockServer(0);
    factory.reset();
}

TEST_F(ActivationTest, ErrorObjectsOfTheServerReachTheCaller) {
    com_ptr<ICounter> counter;
    ASSERT_EQ(com::create_instance(CLSID_Counter, counter), S_OK);
    // Fail posts an error object on this thread and returns E_FAIL.
    EXPECT_EQ(counter->Fail(u"5101: engine busy"), E_FAIL);
    com::error_details details;
    // take_error consumes the posted error, so a second take would find nothing.
    ASSERT_TRUE(com::take_error(details));
    EXPECT_EQ(details.description, u"5101: engine busy");
}

TEST(ApartmentTest, ActivationNeedsAnInitialisedApartment) {
    // A plain TEST with its own home and no fixture, so the counter class is never registered
    // here.
    platform::registry::testing::TempHome home;
    // A new thread starts with uninitialised thread-local apartment state. The count goes 0, 1, 2,
    // stays 2 on the refused mode change, then 1 and 0.
    std::thread([] {
        com_ptr<IUnknown> object;
        EXPECT_EQ(com::create_instance(CLSID_Counter, object), CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        // Once initialised, activation gets as far as the registry and finds nothing registered.
        EXPECT_EQ(com::create_instance(CLSID_Counter, object), REGDB_E_CLASSNOTREG);
        CoUninitialize();
        // One CoUninitialize leaves a count of 1, so the thread is still initialised.
        EXPECT_EQ(com::create_instance(CLSID_Counter, object), REGDB_E_CLASSNOTREG);
        CoUninitialize();
        // The second CoUninitialize brings the count to 0, and activation is refused again.
        EXPECT_EQ(com::create_instance(CLSID_Counter, object), CO_E_NOTINITIALIZED);
    }).join();
}

}  // namespace
