/*
 * Tests run scripts through run_registry_script and then inspect classes_root directly with small
 * helpers that open keys and read default or named strings. sample() and names give a full class
 * registration for the end-to-end cases. Other tests build one-key scripts by hand to isolate a
 * single mode: no_remove values, delete_key and replacement handling. Some tests create foreign
 * keys before or between runs to check what registration merges or replaces and what removal
 * leaves behind.
 */
#include <gtest/gtest.h>

#include "platform/com/server/registrar.h"
#include "platform/registry/testing/temp_home.h"

namespace {

namespace reg = platform::registry;
using namespace com::server;

constexpr CLSID CLSID_Sample = com::guid("{3D5E8F10-2B4C-4A6E-8F01-23456789ABCD}");
constexpr GUID LIBID_Sample = com::guid("{3D5E8F11-2B4C-4A6E-8F01-23456789ABCD}");
const std::u16string class_key = u"CLSID\\{3D5E8F10-2B4C-4A6E-8F01-23456789ABCD}";

class RegistrarTest : public platform::registry::testing::TempHomeTest {
protected:
    static bool exists(const std::u16string& path) {
        reg::Key key;
        return reg::Key::open(reg::Hive::classes_root, path, key) == reg::Status::ok;
    }
    // Returns "<missing>" rather than an empty string, so a failed open or read shows up as a
    // distinct mismatch.
    static std::u16string read(const std::u16string& path, const std::u16string& name = u"") {
        reg::Key key;
        std::u16string value;
        if (reg::Key::open(reg::Hive::classes_root, path, key) != reg::Status::ok ||
            key.get_string(name, value) != reg::Status::ok)
            return u"<missing>";
        return value;
    }
    // An unopenable key gives an empty list.
    static std::vector<std::u16string> subkeys(const std::u16string& path) {
        reg::Key key;
        std::vector<std::u16string> names;
        if (reg::Key::open(reg::Hive::classes_root, path, key) == reg::Status::ok)
            key.subkeys(names);
        return names;
    }
    // The ASSERT ends only this helper on failure, not the calling test.
    static void create(const std::u16string& path) {
        reg::Key key;
        ASSERT_EQ(reg::Key::create(reg::Hive::classes_root, path, key), reg::Status::ok);
    }

    static class_registration sample() {
        class_registration info;
        info.clsid = CLSID_Sample;
        info.progid = u"Sample.Thing.1";
        info.version_independent_progid = u"Sample.Thing";
        info.libid = LIBID_Sample;
        return info;
    }
    // MODULETYPE names the server key (InprocServer32), and FriendlyName fills the default values
    // of the ProgID and class keys.
    const replacement_map names{{u"FriendlyName", u"Thing Object"},
                                {u"MODULE", u"/opt/q/libsample.so"},
                                {u"MODULETYPE", u"InprocServer32"},
                                {u"APPID", u"{3D5E8F12-2B4C-4A6E-8F01-23456789ABCD}"}};
    HRESULT run(registrar_mode mode) {
        return run_registry_script(class_registry_script(sample()), names, mode);
    }
};

TEST_F(RegistrarTest, WritesTheStandardEntriesOfAClass) {
    ASSERT_EQ(run(registrar_mode::register_entries), S_OK);
    EXPECT_EQ(read(u"Sample.Thing.1"), u"Thing Object");
    EXPECT_EQ(read(u"Sample.Thing.1\\CLSID"), u"{3D5E8F10-2B4C-4A6E-8F01-23456789ABCD}");
    EXPECT_EQ(read(u"Sample.Thing"), u"Thing Object");
    EXPECT_EQ(read(u"Sample.Thing\\CurVer"), u"Sample.Thing.1");
    EXPECT_EQ(read(class_key), u"Thing Object");
    EXPECT_EQ(read(class_key, u"AppID"), u"{3D5E8F12-2B4C-4A6E-8F01-23456789ABCD}");
    EXPECT_EQ(read(class_key + u"\\ProgID"), u"Sample.Thing.1");
    EXPECT_EQ(read(class_key + u"\\VersionIndependentProgID"), u"Sample.Thing");
    EXPECT_EQ(read(class_key + u"\\InprocServer32"), u"/opt/q/libsample.so");
    EXPECT_EQ(read(class_key + u"\\InprocServer32", u"ThreadingModel"), u"apartment");
    EXPECT_EQ(read(class_key + u"\\TypeLib"), u"{3D5E8F11-2B4C-4A6E-8F01-23456789ABCD}");
    EXPECT_TRUE(exists(class_key + u"\\Programmable"));
}

// Five class subkeys: ProgID, VersionIndependentProgID, Programmable, InprocServer32 and TypeLib;
// AppID is a value, not a key. Sample.Thing has CLSID and CurVer.
TEST_F(RegistrarTest, RegisteringTwiceLeavesOneSet) {
    ASSERT_EQ(run(registrar_mode::register_entries), S_OK);
    const auto first = subkeys(class_key);
    ASSERT_EQ(run(registrar_mode::register_entries), S_OK);
    EXPECT_EQ(subkeys(class_key), first);
    EXPECT_EQ(first.size(), 5u);
    EXPECT_EQ(subkeys(u"Sample.Thing").size(), 2u);
}

// Stale sits under the force_remove class key and goes; Extra sits under the normal ProgID key and
// is merged.
TEST_F(RegistrarTest, ForceRemoveReplacesTheKeyWhileOthersAreMerged) {
    create(class_key + u"\\Stale");
    create(u"Sample.Thing.1\\Extra");
    ASSERT_EQ(run(registrar_mode::register_entries), S_OK);
    EXPECT_FALSE(exists(class_key + u"\\Stale"));
    EXPECT_TRUE(exists(u"Sample.Thing.1\\Extra"));
}

// The foreign CLSID sibling is created before registration and Foreign after it, so removal must
// leave both while deleting every key it wrote itself.
TEST_F(RegistrarTest, RemovalTakesEverythingButNoRemoveKeysAndForeignChildren) {
    create(u"CLSID\\{00000000-1111-2222-3333-444444444444}");
    ASSERT_EQ(run(registrar_mode::register_entries), S_OK);
    create(u"Sample.Thing\\Foreign");
    ASSERT_EQ(run(registrar_mode::remove_entries), S_OK);

    EXPECT_TRUE(exists(u"CLSID"));  // never removed
    EXPECT_FALSE(exists(class_key));
    EXPECT_TRUE(exists(u"CLSID\\{00000000-1111-2222-3333-444444444444}"));
    EXPECT_FALSE(exists(u"Sample.Thing.1"));
    // Kept for the key someone else put there; our own children are gone.
    EXPECT_TRUE(exists(u"Sample.Thing\\Foreign"));
    EXPECT_FALSE(exists(u"Sample.Thing\\CLSID"));
    EXPECT_FALSE(exists(u"Sample.Thing\\CurVer"));
    // Removing what is not there is no failure.
    EXPECT_EQ(run(registrar_mode::remove_entries), S_OK);
}

// On removal, Ours is deleted as an empty normal key and the named Flags value is deleted. The
// default value is skipped, so "kept default" remains.
TEST_F(RegistrarTest, NoRemoveKeysLoseTheirNamedValuesButStay) {
    registry_script script;
    script.keys.push_back({u"Shared", key_mode::no_remove,
                           {registry_value::string(u"", u"kept default"),
                            registry_value::dword(u"Flags", 5)},
                           {{u"Ours", key_mode::normal, {}, {}}}});
    ASSERT_EQ(run_registry_script(script, {}, registrar_mode::register_entries), S_OK);
    reg::Key key;
    ASSERT_EQ(reg::Key::open(reg::Hive::classes_root, u"Shared", key), reg::Status::ok);
    std::uint32_t flags = 0;
    EXPECT_EQ(key.get_dword(u"Flags", flags), reg::Status::ok);
    EXPECT_EQ(flags, 5u);

    ASSERT_EQ(run_registry_script(script, {}, registrar_mode::remove_entries), S_OK);
    EXPECT_TRUE(exists(u"Shared"));
    EXPECT_FALSE(exists(u"Shared\\Ours"));
    // The handle opened before removal still reads the key, since a no_remove key is never
    // deleted.
    EXPECT_EQ(key.get_dword(u"Flags", flags), reg::Status::not_found);
    EXPECT_EQ(read(u"Shared"), u"kept default");
}

// The pre-existing tree, Child included, is deleted by registration itself.
TEST_F(RegistrarTest, DeleteKeyRemovesOnRegistration) {
    create(u"Obsolete\\Child");
    registry_script script;
    script.keys.push_back({u"Obsolete", key_mode::delete_key, {}, {}});
    ASSERT_EQ(run_registry_script(script, {}, registrar_mode::register_entries), S_OK);
    EXPECT_FALSE(exists(u"Obsolete"));
}

TEST_F(RegistrarTest, ReplacementNames) {
    struct substitution {
        const char16_t* text;
        bool ok;
        const char16_t* expected;
    };
    const replacement_map map{{u"MODULE", u"/m.so"}, {u"APPID", u"{A}"}};
    // Covers case-blind lookup, "%%" as a literal '%', an unknown name and an unclosed '%'; out is
    // only compared on success.
    for (const auto& c : std::vector<substitution>{
             {u"%MODULE%", true, u"/m.so"},
             {u"%module%:%AppId%", true, u"/m.so:{A}"},
             {u"100%% sure", true, u"100% sure"},
             {u"plain", true, u"plain"},
             {u"%NOPE%", false, u""},
             {u"%MODULE", false, u""},
         }) {
        std::u16string out;
        EXPECT_EQ(substitute(c.text, map, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.expected);
        }
    }
    EXPECT_EQ(escape_replacements(u"50%"), u"50%%");
}

// Second's unknown name fails substitution before First could be written.
TEST_F(RegistrarTest, UnknownReplacementNameWritesNothing) {
    registry_script script;
    script.keys.push_back({u"First", key_mode::normal, {registry_value::string(u"", u"x")}, {}});
    script.keys.push_back({u"Second", key_mode::normal, {registry_value::string(u"", u"%MISSING%")}, {}});
    EXPECT_EQ(run_registry_script(script, {}, registrar_mode::register_entries), E_INVALIDARG);
    EXPECT_FALSE(exists(u"First"));
}

// The ProgID is escaped to "Odd%%Name.1" in the script and written back as "Odd%Name.1". Clearing
// the independent ProgID drops its entries.
TEST_F(RegistrarTest, LiteralPercentSignsInProgIdsSurvive) {
    class_registration info = sample();
    info.progid = u"Odd%Name.1";
    info.version_independent_progid.clear();
    ASSERT_EQ(run_registry_script(class_registry_script(info), names,
                                  registrar_mode::register_entries),
              S_OK);
    EXPECT_EQ(read(class_key + u"\\ProgID"), u"Odd%Name.1");
    EXPECT_TRUE(exists(u"Odd%Name.1\\CLSID"));
    EXPECT_FALSE(exists(class_key + u"\\VersionIndependentProgID"));
}

}  // namespace
