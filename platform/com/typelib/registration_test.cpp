// Registration of type libraries under HKCR and loading through it.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/typelib/record_info.h"
#include "platform/com/typelib/testserver/test_server_library.h"
#include "platform/com/typelib/type_library.h"
#include "platform/com/typelib/typelib_test_support.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace typelib_test {
namespace {

using com::com_ptr;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Status;

// Registry path of the test library's LIBID key under HKCR, the base of most of the paths checked
// below.
const std::u16string libid_key = u"TypeLib\\" + com::to_u16string(LIBID_TypelibTest);

// Returns marker texts instead of failing, so a mismatch shows whether the key or the value was
// missing.
std::u16string value_of(const std::u16string& path, const std::u16string& name = u"") {
    Key key;
    std::u16string value;
    if (Key::open(Hive::classes_root, path, key) != Status::ok) return u"<no key>";
    if (key.get_string(name, value) != Status::ok) return u"<no value>";
    return value;
}

bool key_exists(const std::u16string& path) {
    Key key;
    return Key::open(Hive::classes_root, path, key) == Status::ok;
}

std::u16string server_path_text() {
    return platform::text::utf8_to_utf16(test_server_path().string());
}

using RegistrationTest = TypelibTest;

// Checks what DllRegisterServer leaves: the library key's values and both interface kinds from
// RegisterTypeLib, plus the class and ProgID keys that the server's registration writes.
TEST_F(RegistrationTest, RegistrationWritesLibraryAndInterfaceEntries) {
    ASSERT_EQ(call_test_server("DllRegisterServer"), S_OK);
    const std::u16string folder =
        platform::text::utf8_to_utf16(test_server_path().parent_path().string());
    const std::u16string widget = u"Interface\\" + com::to_u16string(IID_ITestWidget);
    const std::u16string events = u"Interface\\" + com::to_u16string(DIID__ITestWidgetEvents);
    struct Case {
        std::u16string key, name, value;
    };
    // FLAGS "0" is hex for zero library flags and Version "1.0" is version_text(1, 0); the module
    // path sits under locale 409 and the platform key.
    const Case cases[] = {
        {libid_key + u"\\1.0", u"", u"TypelibTest 1.0 Type Library"},
        {libid_key + u"\\1.0\\FLAGS", u"", u"0"},
        {libid_key + u"\\1.0\\HELPDIR", u"", folder},
        {libid_key + u"\\1.0\\409\\linux64", u"", server_path_text()},
        {widget, u"", u"ITestWidget"},
        {widget + u"\\ProxyStubClsid32", u"", u"{00020424-0000-0000-C000-000000000046}"},
        {widget + u"\\TypeLib", u"", com::to_u16string(LIBID_TypelibTest)},
        {widget + u"\\TypeLib", u"Version", u"1.0"},
        {u"Interface\\" + com::to_u16string(IID_ITestExtra), u"", u"ITestExtra"},
        {events, u"", u"_ITestWidgetEvents"},
        {events + u"\\ProxyStubClsid32", u"", u"{00020420-0000-0000-C000-000000000046}"},
        {u"CLSID\\" + com::to_u16string(CLSID_TestWidget) + u"\\TypeLib", u"",
         com::to_u16string(LIBID_TypelibTest)},
        {u"TypelibTest.Widget\\CurVer", u"", u"TypelibTest.Widget.1"},
    };
    for (const Case& c : cases) {
        // Labels each failure with the key and value name being checked.
        SCOPED_TRACE(platform::text::utf16_to_utf8(c.key + u" " + c.name));
        EXPECT_EQ(value_of(c.key, c.name), c.value);
    }
    // Records and classes are no interfaces.
    EXPECT_FALSE(key_exists(u"Interface\\" + com::to_u16string(GUID_TestPoint)));
    EXPECT_FALSE(key_exists(u"Interface\\" + com::to_u16string(CLSID_TestWidget)));
}

TEST_F(RegistrationTest, UnregistrationRemovesOnlyWhatBelongsToTheLibrary) {
    ASSERT_EQ(call_test_server("DllRegisterServer"), S_OK);
    // Another library's interface and another version of this one stay.
    Key other;
    // An interface whose TypeLib default names another LIBID must survive the scan by owner.
    ASSERT_EQ(Key::create(Hive::classes_root,
                          u"Interface\\{11111111-2222-3333-4444-555555555555}\\TypeLib", other),
              Status::ok);
    ASSERT_EQ(other.set_string(u"", u"{11111111-0000-0000-0000-000000000000}"), Status::ok);
    Key later;
    // A second version with only a locale and platform key, which unregistering 1.0 must not
    // touch.
    ASSERT_EQ(Key::create(Hive::classes_root, libid_key + u"\\1.1\\0\\linux64", later), Status::ok);

    ASSERT_EQ(call_test_server("DllUnregisterServer"), S_OK);
    // Version 1.0's keys and its interfaces go. The 1.1 key keeps the LIBID key alive, and the
    // shared Interface and TypeLib roots are never deleted.
    EXPECT_FALSE(key_exists(libid_key + u"\\1.0"));
    EXPECT_TRUE(key_exists(libid_key + u"\\1.1"));
    EXPECT_FALSE(key_exists(u"Interface\\" + com::to_u16string(IID_ITestWidget)));
    EXPECT_FALSE(key_exists(u"Interface\\" + com::to_u16string(DIID__ITestWidgetEvents)));
    EXPECT_TRUE(key_exists(u"Interface\\{11111111-2222-3333-4444-555555555555}"));
    EXPECT_TRUE(key_exists(u"Interface"));
    EXPECT_TRUE(key_exists(u"TypeLib"));

    // With the last version gone the LIBID key goes too.
    ASSERT_EQ(UnRegisterTypeLib(LIBID_TypelibTest, 1, 1, 0, SYS_WIN64), S_OK);
    EXPECT_FALSE(key_exists(libid_key));
    // The version key is gone, so UnRegisterTypeLib fails at its first step.
    EXPECT_EQ(UnRegisterTypeLib(LIBID_TypelibTest, 1, 0, test_library_lcid, SYS_WIN64),
              TYPE_E_REGISTRYACCESS);
}

TEST_F(RegistrationTest, LoadingPicksVersionAndLocale) {
    ASSERT_EQ(call_test_server("DllRegisterServer"), S_OK);
    struct Case {
        const char* what;
        GUID libid;
        WORD major, minor;
        LCID lcid;
        HRESULT hr;
    };
    // For 0x407 the candidates "407", "7" and "0" miss and the registered "409" is found, while
    // LOCALE_USER_DEFAULT becomes 0x409. A request for 1.1 finds no minor at or above 1, and a
    // CLSID used as a LIBID has no TypeLib key.
    const Case cases[] = {
        {"exact", LIBID_TypelibTest, 1, 0, 0x409, S_OK},
        {"neutral locale", LIBID_TypelibTest, 1, 0, 0, S_OK},
        {"user default locale", LIBID_TypelibTest, 1, 0, LOCALE_USER_DEFAULT, S_OK},
        {"other locale", LIBID_TypelibTest, 1, 0, 0x407, S_OK},
        {"newer minor asked", LIBID_TypelibTest, 1, 1, 0x409, TYPE_E_LIBNOTREGISTERED},
        {"other major", LIBID_TypelibTest, 2, 0, 0x409, TYPE_E_LIBNOTREGISTERED},
        {"unknown library", CLSID_TestWidget, 1, 0, 0x409, TYPE_E_LIBNOTREGISTERED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        com_ptr<ITypeLib> lib;
        EXPECT_EQ(LoadRegTypeLib(c.libid, c.major, c.minor, c.lcid, lib.put()), c.hr);
        // A failed load must leave the out pointer empty.
        EXPECT_EQ(static_cast<bool>(lib), c.hr == S_OK);
    }

    // A registration that names no loadable module is the loader's failure.
    Key broken;
    // Version 1.5 now points at a file that does not exist.
    ASSERT_EQ(Key::create(Hive::classes_root, libid_key + u"\\1.5\\0\\linux64", broken),
              Status::ok);
    ASSERT_EQ(broken.set_string(u"", u"/nonexistent/module.so"), Status::ok);
    com_ptr<ITypeLib> lib;
    // The 1.5 registration is found but its module can't load. No cache entry answers first,
    // because each library above was released at the end of its loop pass.
    EXPECT_EQ(LoadRegTypeLib(LIBID_TypelibTest, 1, 5, 0, lib.put()), TYPE_E_CANTLOADLIBRARY);
    // The highest minor version at or above the asked one wins.
    EXPECT_EQ(LoadRegTypeLib(LIBID_TypelibTest, 1, 0, 0, lib.put()), TYPE_E_CANTLOADLIBRARY);
}

TEST_F(RegistrationTest, LoadedLibraryIsSharedWhileHeld) {
    ASSERT_EQ(call_test_server("DllRegisterServer"), S_OK);
    com_ptr<ITypeLib> first, second;
    // Locales 0x409 and 0 resolve to the same version, so while first holds the library the second
    // request is served from the cache.
    ASSERT_EQ(LoadRegTypeLib(LIBID_TypelibTest, 1, 0, 0x409, first.put()), S_OK);
    ASSERT_EQ(LoadRegTypeLib(LIBID_TypelibTest, 1, 0, 0, second.put()), S_OK);
    EXPECT_EQ(first.get(), second.get());

    com_ptr<IRecordInfo> record;
    // A GUID that names an interface instead of a record is refused with E_INVALIDARG, as the
    // second call shows.
    ASSERT_EQ(GetRecordInfoFromGuids(LIBID_TypelibTest, 1, 0, 0x409, GUID_TestPoint, record.put()),
              S_OK);
    com::bstr name;
    ASSERT_EQ(record->GetName(name.out()), S_OK);
    EXPECT_EQ(name, u"TestPoint");
    EXPECT_EQ(GetRecordInfoFromGuids(LIBID_TypelibTest, 1, 0, 0x409, IID_ITestWidget, record.put()),
              E_INVALIDARG);

    // A loaded library answers before the registry is read, so it still does without it.
    ASSERT_EQ(call_test_server("DllUnregisterServer"), S_OK);
    com_ptr<ITypeLib> third;
    ASSERT_EQ(LoadRegTypeLib(LIBID_TypelibTest, 1, 0, 0x409, third.put()), S_OK);
    EXPECT_EQ(third.get(), first.get());
    // No minor at or above 1 is loaded, and the registry no longer lists the library.
    EXPECT_EQ(LoadRegTypeLib(LIBID_TypelibTest, 1, 1, 0x409, third.put()),
              TYPE_E_LIBNOTREGISTERED);  // no newer minor version is loaded
    EXPECT_EQ(LoadRegTypeLib(LIBID_TypelibTest, 1, 0, 0x409, third.put()), S_OK);
    // Once every reference this test took, the record info's included, is dropped, nothing in the
    // cache answers, and the registry has nothing left to load.
    third = nullptr;
    first = nullptr;
    second = nullptr;
    record = nullptr;
    EXPECT_EQ(LoadRegTypeLib(LIBID_TypelibTest, 1, 0, 0x409, third.put()),
              TYPE_E_LIBNOTREGISTERED);
}

TEST_F(RegistrationTest, LoadingFromAModuleFile) {
    com_ptr<ITypeLib> lib;
    // LoadTypeLib reads no registry, so this test needs no DllRegisterServer. Index -1 asks for
    // the library's own name.
    ASSERT_EQ(LoadTypeLib(server_path_text().c_str(), lib.put()), S_OK);
    com::bstr name;
    ASSERT_EQ(lib->GetDocumentation(-1, name.out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name, u"TypelibTest");

    // A module without an embedded library, and no module at all.
    const std::u16string runtime = platform::text::utf8_to_utf16(
        (test_server_path().parent_path() / "libquorvexcom.so").string());
    // A module from the same folder that exports no description and a path with no file behind it
    // both give TYPE_E_CANTLOADLIBRARY.
    EXPECT_EQ(LoadTypeLib(runtime.c_str(), lib.put()), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(LoadTypeLib(u"/nonexistent.so", lib.put()), TYPE_E_CANTLOADLIBRARY);
}

}  // namespace
}  // namespace typelib_test
