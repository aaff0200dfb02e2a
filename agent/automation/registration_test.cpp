// The registry entries of DllRegisterServer and DllUnregisterServer of the built library.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "agent/automation/testing/communicator_fixture.h"
#include "platform/locale/locale.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace {

using communicator_testing::exports;
using communicator_testing::HomeTest;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Status;

// The same id serves as an AppID key name, as each class's AppID value and as the TypeLib key, so
// one constant checks all three agree.
const std::u16string libid = u"{5C6ADADA-1583-4DCB-8F14-4CF9F5BC048C}";

struct ClassEntries {
    const char16_t* clsid;
    const char16_t* friendly_name;
    const char16_t* progid;
    const char16_t* independent_progid;
};
// Each class must get its CLSID key plus a versioned and a version-independent ProgID, and
// unregistration must remove all of them.
const ClassEntries classes[] = {
    {u"{1B2D3CAB-65A7-43CD-93A8-4317AD915185}", u"COSInfo Object", u"Communicator.OSInfo.1",
     u"Communicator.OSInfo"},
    {u"{328FB7E6-341D-456B-811A-C4D8B4C575B4}", u"CAgent Object", u"Communicator.Agent.1",
     u"Communicator.Agent"},
    {u"{37D68638-D3A6-440B-8FDA-DAA4A4A87A8D}", u"CConfig Object", u"Communicator.Config.1",
     u"Communicator.Config"},
};

struct Entry {
    std::u16string key;
    std::u16string value_name;  // empty: the default value
    std::u16string data;
};

// InprocServer32 is compared with this exact text, so the registration must write the canonical
// path, not a relative or symlinked one.
std::u16string module_path() {
    return platform::text::utf8_to_utf16(
        std::filesystem::canonical(communicator_testing::communicator_path()).string());
}

// Builds two AppID entries plus twelve per class, which is 2 + 3×12 = 38 entries.
std::vector<Entry> expected_entries() {
    std::vector<Entry> entries = {
        {u"AppID\\" + libid, u"", u"Communicator"},
        {u"AppID\\Communicator.DLL", u"AppID", libid},
    };
    for (const auto& c : classes) {
        // CurVer ties the version-independent ProgID to the versioned one, and the class key
        // points back to both ProgIDs.
        const std::u16string clsid_key = std::u16string(u"CLSID\\") + c.clsid;
        const std::vector<Entry> of_class = {
            {c.progid, u"", c.friendly_name},
            {std::u16string(c.progid) + u"\\CLSID", u"", c.clsid},
            {c.independent_progid, u"", c.friendly_name},
            {std::u16string(c.independent_progid) + u"\\CLSID", u"", c.clsid},
            {std::u16string(c.independent_progid) + u"\\CurVer", u"", c.progid},
            {clsid_key, u"", c.friendly_name},
            {clsid_key, u"AppID", libid},
            {clsid_key + u"\\ProgID", u"", c.progid},
            {clsid_key + u"\\VersionIndependentProgID", u"", c.independent_progid},
            {clsid_key + u"\\InprocServer32", u"", module_path()},
            {clsid_key + u"\\InprocServer32", u"ThreadingModel", u"apartment"},
            {clsid_key + u"\\TypeLib", u"", libid},
        };
        entries.insert(entries.end(), of_class.begin(), of_class.end());
    }
    return entries;
}

// Any open result other than ok counts as absent, including a failure of the store itself.
bool exists(const std::u16string& path) {
    Key key;
    return Key::open(Hive::classes_root, path, key) == Status::ok;
}

// A missing key and a key without subkeys both give an empty list. Checks that need to tell them
// apart use exists.
std::vector<std::u16string> subkeys_of(const std::u16string& path) {
    Key key;
    std::vector<std::u16string> names;
    if (Key::open(Hive::classes_root, path, key) == Status::ok) key.subkeys(names);
    return names;
}

// As with subkeys_of, a key that cannot be opened reads as having no values. The default value
// appears as an empty name.
std::vector<std::u16string> value_names_of(const std::u16string& path) {
    Key key;
    std::vector<Key::ValueInfo> values;
    std::vector<std::u16string> names;
    if (Key::open(Hive::classes_root, path, key) == Status::ok) key.values(values);
    for (const auto& v : values) names.push_back(v.name);
    return names;
}

// First checks every expected value, stopping at the first missing key or value, with a trace
// naming it. Then it checks each class key's exact subkeys and value names as ordered lists, which
// catches extra entries that the value checks alone would miss.
void expect_registered() {
    for (const auto& e : expected_entries()) {
        SCOPED_TRACE(platform::text::utf16_to_utf8(e.key + u" [" + e.value_name + u"]"));
        Key key;
        ASSERT_EQ(Key::open(Hive::classes_root, e.key, key), Status::ok);
        std::u16string data;
        ASSERT_EQ(key.get_string(e.value_name, data), Status::ok);
        EXPECT_EQ(data, e.data);
    }
    for (const auto& c : classes) {
        const std::u16string clsid_key = std::u16string(u"CLSID\\") + c.clsid;
        SCOPED_TRACE(platform::text::utf16_to_utf8(clsid_key));
        EXPECT_EQ(subkeys_of(clsid_key),
                  (std::vector<std::u16string>{u"InprocServer32", u"ProgID", u"Programmable",
                                               u"TypeLib", u"VersionIndependentProgID"}));
        EXPECT_EQ(value_names_of(clsid_key), (std::vector<std::u16string>{u"", u"AppID"}));
        // Programmable must exist, since it is in the subkey list, but must be empty: no subkeys
        // and no values.
        EXPECT_TRUE(subkeys_of(clsid_key + u"\\Programmable").empty());
        EXPECT_TRUE(value_names_of(clsid_key + u"\\Programmable").empty());
    }
    // Of the type library's entries, only the version 1.0 key is checked.
    EXPECT_TRUE(exists(u"TypeLib\\" + libid + u"\\1.0"));
}

TEST_F(HomeTest, RegistrationWritesTheClassAppIdAndTypeLibraryEntries) {
    ASSERT_EQ(exports().register_server(), S_OK);
    expect_registered();
}

// Extra subkeys under the Agent class must be gone after registering. The exact subkey list in
// expect_registered fails if Implemented or Programmable\Old survives.
TEST_F(HomeTest, RegisteringAgainReplacesInsteadOfAdding) {
    // Leftovers below a class key, as an older registration may leave them.
    Key stale;
    ASSERT_EQ(
        Key::create(Hive::classes_root,
                    std::u16string(u"CLSID\\") + classes[1].clsid + u"\\Programmable\\Old", stale),
        Status::ok);
    ASSERT_EQ(Key::create(Hive::classes_root,
                          std::u16string(u"CLSID\\") + classes[1].clsid + u"\\Implemented", stale),
              Status::ok);

    ASSERT_EQ(exports().register_server(), S_OK);
    ASSERT_EQ(exports().register_server(), S_OK);
    expect_registered();
}

// A class that does not belong to the library exists beforehand. Unregistering must delete only
// the library's keys and keep the CLSID and AppID roots.
TEST_F(HomeTest, UnregistrationRemovesEverythingButTheRoots) {
    Key foreign;
    ASSERT_EQ(
        Key::create(Hive::classes_root, u"CLSID\\{00000000-1111-2222-3333-444444444444}", foreign),
        Status::ok);
    ASSERT_EQ(exports().register_server(), S_OK);
    ASSERT_EQ(exports().unregister_server(), S_OK);

    EXPECT_TRUE(exists(u"CLSID"));
    EXPECT_TRUE(exists(u"AppID"));
    EXPECT_TRUE(exists(u"CLSID\\{00000000-1111-2222-3333-444444444444}"));
    // The foreign class being the only CLSID subkey also shows that all three class keys were
    // removed.
    EXPECT_EQ(subkeys_of(u"CLSID"),
              (std::vector<std::u16string>{u"{00000000-1111-2222-3333-444444444444}"}));
    EXPECT_TRUE(subkeys_of(u"AppID").empty());
    for (const auto& c : classes) {
        EXPECT_FALSE(exists(c.progid));
        EXPECT_FALSE(exists(c.independent_progid));
    }
    EXPECT_FALSE(exists(u"TypeLib\\" + libid));
}

// Points QUORVEX_HOME below a plain file: the registry store cannot be opened.
void break_the_store(const std::filesystem::path& root) {
    const auto blocker = root / "not-a-folder";
    // The temporary stream closes at the end of this statement, so the file exists before the home
    // is pointed below it.
    std::ofstream(blocker) << "x";
    platform::registry::testing::TempHome::point_at(blocker / "home");
}

// The thread locale must come back unchanged from both entry points, on success and on failure of
// the store.
TEST_F(HomeTest, ThreadLocaleIsRestoredWhetherRegistrationSucceedsOrFails) {
    struct Case {
        const char* name;
        DllRegisterServerFunction entry;
        bool broken_store;
    };
    const Case cases[] = {
        {"register", exports().register_server, false},
        {"unregister", exports().unregister_server, false},
        {"register, store fails", exports().register_server, true},
        {"unregister, store fails", exports().unregister_server, true},
    };
    // Registration must write, so a broken store fails it; removal may find nothing to do.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing in the loop points the home back, so the two broken-store cases come after the
        // working ones.
        if (c.broken_store) break_the_store(home_.root());
        // A locale of the thread's own, distinct from the process's global one.
        platform::locale::SystemDefaultThreadLocale own_locale;
        // Read after the thread-locale guard is set up, so the comparison is against the thread's
        // own locale.
        const auto before = platform::locale::thread_locale();
        const HRESULT hr = c.entry();
        // Comparing function pointers picks out the two register cases.
        if (c.entry == exports().register_server) {
            EXPECT_EQ(FAILED(hr), c.broken_store);
        }
        EXPECT_EQ(platform::locale::thread_locale(), before);
    }
}

}  // namespace
