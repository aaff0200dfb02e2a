/*
 * Tests the registry's public interface against a private QUORVEX_HOME supplied by the
 * TempHomeTest fixture, whose home_ and TempHome::point_at the store tests use to move that home
 * between calls. Small helpers create or open keys and flatten value listings to names. The cases
 * cover case-insensitive names that keep their created case, path syntax, separate hives, value
 * round trips and the Windows-style sized read, rejected arguments, folded-name ordering, tree
 * deletion and stale handles, a store that follows QUORVEX_HOME, concurrent writers, and hive-name
 * parsing.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>

#include "platform/registry/testing/temp_home.h"

namespace platform::registry {
namespace {

using testing::TempHome;
using testing::TempHomeTest;

// Written in its created case, so tests that open it through another case can compare path()
// against this exact text.
constexpr std::u16string_view user_key = u"Software\\Backup\\RoduvuVez\\User";

// Uses EXPECT_EQ rather than ASSERT_EQ because gtest's ASSERT macros only work in functions
// returning void; on failure the test goes on with an unopened Key.
Key create_key(Hive hive, std::u16string_view path) {
    Key key;
    EXPECT_EQ(Key::create(hive, path, key), Status::ok);
    return key;
}

// Only the status matters to callers; the opened key is dropped.
Status open_status(Hive hive, std::u16string_view path) {
    Key key;
    return Key::open(hive, path, key);
}

// Keeps the order values() returns, which is by folded name, so callers compare against vectors
// already sorted that way.
std::vector<std::u16string> value_names(const Key& key) {
    std::vector<Key::ValueInfo> infos;
    EXPECT_EQ(key.values(infos), Status::ok);
    std::vector<std::u16string> names;
    for (const auto& info : infos) names.push_back(info.name);
    return names;
}

class RegistryTest : public TempHomeTest {};

TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepCreatedCase) {
    const Key created = create_key(Hive::current_user, user_key);
    ASSERT_EQ(created.set_string(u"TokenNumber", u"first"), Status::ok);
    // Writing through another case overwrites the value but keeps its first name.
    ASSERT_EQ(created.set_string(u"TOKENNUMBER", u"second"), Status::ok);
    // The name holds U+00FC and U+00DF; the later lookup spells the first as U+00DC, so it only
    // matches if folding maps those two to each other, while U+00DF is the same unit in both
    // spellings.
    ASSERT_EQ(created.set_dword(u"Gr\u00FC\u00DFe", 7), Status::ok);

    Key opened;
    ASSERT_EQ(Key::open(Hive::current_user, u"SOFTWARE\\backup\\roduvuvez\\USER", opened),
              Status::ok);
    EXPECT_EQ(opened.path(), user_key);
    std::u16string text;
    ASSERT_EQ(opened.get_string(u"tokennumber", text), Status::ok);
    EXPECT_EQ(text, u"second");
    std::uint32_t number = 0;
    ASSERT_EQ(opened.get_dword(u"GR\u00DC\u00DFE", number), Status::ok);
    EXPECT_EQ(number, 7u);
    // Sorted by folded name: "gr..." comes before "tokennumber", so the value written second is
    // listed first.
    EXPECT_EQ(value_names(opened),
              (std::vector<std::u16string>{u"Gr\u00FC\u00DFe", u"TokenNumber"}));

    Key parent;
    ASSERT_EQ(Key::open(Hive::current_user, u"software\\BACKUP", parent), Status::ok);
    std::vector<std::u16string> children;
    ASSERT_EQ(parent.subkeys(children), Status::ok);
    // Only the direct child is listed; User, a grandchild, does not appear.
    EXPECT_EQ(children, std::vector<std::u16string>{u"RoduvuVez"});
}

TEST_F(RegistryTest, CreateMakesMissingParentsAndTellsWhetherNew) {
    Key key;
    bool created = false;
    // None of the three keys exist yet, so all are made and created reports true for the last one.
    ASSERT_EQ(Key::create(Hive::classes_root, u"CLSID\\{X}\\InprocServer32", key, &created),
              Status::ok);
    EXPECT_TRUE(created);
    EXPECT_EQ(key.hive(), Hive::classes_root);
    EXPECT_EQ(open_status(Hive::classes_root, u"CLSID\\{X}"), Status::ok);
    // The same path in other case finds the existing key: created turns false and path() keeps the
    // first spelling.
    ASSERT_EQ(Key::create(Hive::classes_root, u"clsid\\{x}\\inprocserver32", key, &created),
              Status::ok);
    EXPECT_FALSE(created);
    EXPECT_EQ(key.path(), u"CLSID\\{X}\\InprocServer32");

    Key sub;
    // Both Deeper and Still are new; the returned path is the parent's stored path joined with the
    // sub-path.
    ASSERT_EQ(key.create_subkey(u"Deeper\\Still", sub, &created), Status::ok);
    EXPECT_TRUE(created);
    EXPECT_EQ(sub.path(), u"CLSID\\{X}\\InprocServer32\\Deeper\\Still");
    // Opening through "DEEPER" still yields the stored spelling "Deeper".
    ASSERT_EQ(key.open_subkey(u"DEEPER", sub), Status::ok);
    EXPECT_EQ(sub.path(), u"CLSID\\{X}\\InprocServer32\\Deeper");
}

TEST_F(RegistryTest, PathRules) {
    create_key(Hive::current_user, u"Software\\Backup");
    const struct {
        std::u16string_view path;
        Status expected;
    } cases[] = {
        {u"Software\\Backup", Status::ok},
        {u"Software\\Backup\\", Status::ok},  // one trailing separator is ignored
        {u"", Status::ok},                    // the hive's root
        {u"\\Software\\Backup", Status::invalid_argument},
        {u"Software\\\\Backup", Status::invalid_argument},
        {u"Software\\Backup\\\\", Status::invalid_argument},
        {u"Software\\Nothing", Status::not_found},
    };
    // Invalid paths are also fed to create, which must refuse them and leave the output key
    // unopened; the not_found case is only tried with open, since create would simply make it.
    for (const auto& c : cases) {
        // Narrows each UTF-16 unit to a char, which is exact here because every path in the table
        // is ASCII.
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        EXPECT_EQ(open_status(Hive::current_user, c.path), c.expected);
        if (c.expected == Status::invalid_argument) {
            Key key;
            EXPECT_EQ(Key::create(Hive::current_user, c.path, key), Status::invalid_argument);
            EXPECT_FALSE(key.is_open());
        }
    }
}

// The value written under current_user must not appear under the same path in classes_root, even
// after that key is created there.
TEST_F(RegistryTest, HivesAreSeparate) {
    create_key(Hive::current_user, u"Software\\Only").set_dword(u"n", 1);
    EXPECT_EQ(open_status(Hive::classes_root, u"Software\\Only"), Status::not_found);
    const Key other = create_key(Hive::classes_root, u"Software\\Only");
    std::uint32_t number = 0;
    EXPECT_EQ(other.get_dword(u"n", number), Status::not_found);
}

TEST_F(RegistryTest, ValuesRoundTrip) {
    const Key key = create_key(Hive::current_user, user_key);
    // Covers the empty string, a character outside the BMP (a surrogate pair), 5000 units, and a
    // lone high surrogate that must come back unit for unit although it is not valid UTF-16.
    const std::u16string texts[] = {u"", u"plain", u"Gr\u00FC\u00DFe \u2713 \U0001D11E",
                                    std::u16string(5000, u'x'), u"lone \xD800 surrogate"};
    for (const auto& text : texts) {
        ASSERT_EQ(key.set_string(u"Text", text), Status::ok);
        std::u16string back;
        ASSERT_EQ(key.get_string(u"Text", back), Status::ok);
        EXPECT_EQ(back, text);
    }
    // Boundary values around the sign bit; back starts at 1234 so a read that left it untouched
    // would fail.
    for (const std::uint32_t number : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        ASSERT_EQ(key.set_dword(u"Number", number), Status::ok);
        std::uint32_t back = 1234;
        ASSERT_EQ(key.get_dword(u"Number", back), Status::ok);
        EXPECT_EQ(back, number);
    }
    // Includes zero and high bytes; the 16-byte buffer is larger than needed, so size must come
    // back as 6, not 16.
    const std::array<unsigned char, 6> binary = {0x00, 0xFF, 0x10, 0x00, 0x7F, 0x80};
    ASSERT_EQ(key.set_value(u"Blob", ValueType::binary, binary.data(), binary.size()), Status::ok);
    std::array<unsigned char, 16> read{};
    std::uint32_t size = read.size();
    ValueType type = ValueType::none;
    ASSERT_EQ(key.query_value(u"Blob", &type, read.data(), &size), Status::ok);
    EXPECT_EQ(type, ValueType::binary);
    ASSERT_EQ(size, binary.size());
    EXPECT_EQ(std::memcmp(read.data(), binary.data(), size), 0);

    // An empty value is a value, and the empty name is the default value.
    ASSERT_EQ(key.set_value(u"", ValueType::binary, nullptr, 0), Status::ok);
    // Preset to 99 so a returned 0 proves the size was written for an empty value.
    size = 99;
    ASSERT_EQ(key.query_value(u"", &type, nullptr, &size), Status::ok);
    EXPECT_EQ(size, 0u);
}

// The 200-byte buffer is the edge: 99 units need (99 + 1) * 2 = 200 bytes and fit, 100 units need
// 202 and give more_data, and 0 units still need 2 bytes for the terminator.
TEST_F(RegistryTest, QueryIntoBoundedBuffer) {
    const Key key = create_key(Hive::current_user, user_key);
    const struct {
        std::size_t length;  // UTF-16 units without the terminator
        Status expected;
    } cases[] = {{99, Status::ok}, {100, Status::more_data}, {0, Status::ok}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // U+00E9 makes every unit non-ASCII, each still two bytes.
        const std::u16string text(c.length, u'\u00E9');
        ASSERT_EQ(key.set_string(u"Password", text), Status::ok);
        const std::uint32_t needed = (c.length + 1) * 2;

        std::uint32_t size = 0;
        ValueType type = ValueType::none;
        ASSERT_EQ(key.query_value(u"Password", &type, nullptr, &size), Status::ok);
        EXPECT_EQ(size, needed);
        EXPECT_EQ(type, ValueType::sz);

        // Filled with 0xAB so any byte copied on the more_data path would show.
        std::array<unsigned char, 200> buffer;
        buffer.fill(0xAB);
        size = buffer.size();
        ASSERT_EQ(key.query_value(u"Password", nullptr, buffer.data(), &size), c.expected);
        EXPECT_EQ(size, needed);
        if (c.expected == Status::ok) {
            std::u16string expected_bytes = text + u'\0';
            EXPECT_EQ(std::memcmp(buffer.data(), expected_bytes.data(), needed), 0);
        } else {
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0xAB; }))
                << "nothing may be copied when the buffer is too small";
        }
    }
}

// Each rejected write must leave no value behind, which the listing after them checks.
TEST_F(RegistryTest, WrongTypesAndBadArguments) {
    const Key key = create_key(Hive::current_user, user_key);
    ASSERT_EQ(key.set_string(u"Text", u"abc"), Status::ok);
    ASSERT_EQ(key.set_dword(u"Number", 5), Status::ok);
    std::u16string text;
    std::uint32_t number = 0;
    EXPECT_EQ(key.get_dword(u"Text", number), Status::invalid_argument);
    EXPECT_EQ(key.get_string(u"Number", text), Status::invalid_argument);
    EXPECT_EQ(key.get_string(u"Missing", text), Status::not_found);
    EXPECT_EQ(key.get_dword(u"Missing", number), Status::not_found);

    const unsigned char three[3] = {1, 2, 3};
    // A dword must be exactly 4 bytes; 7 is outside ValueType; null data with a nonzero size is
    // refused; a null size pointer is refused; a 16384-unit name is too long.
    EXPECT_EQ(key.set_value(u"Short", ValueType::dword, three, 3), Status::invalid_argument);
    EXPECT_EQ(key.set_value(u"Odd", static_cast<ValueType>(7), three, 3), Status::invalid_argument);
    EXPECT_EQ(key.set_value(u"Null", ValueType::binary, nullptr, 3), Status::invalid_argument);
    EXPECT_EQ(key.query_value(u"Text", nullptr, text.data(), nullptr), Status::invalid_argument);
    EXPECT_EQ(key.set_dword(std::u16string(16384, u'n'), 1), Status::invalid_argument);
    EXPECT_EQ(value_names(key), (std::vector<std::u16string>{u"Number", u"Text"}));

    // Deleting is case-insensitive; the second delete finds nothing.
    EXPECT_EQ(key.delete_value(u"number"), Status::ok);
    EXPECT_EQ(key.delete_value(u"Number"), Status::not_found);

    // A default-constructed Key is not open, and writing through it gives invalid_argument.
    const Key closed;
    EXPECT_EQ(closed.set_dword(u"n", 1), Status::invalid_argument);
}

// Folded, the names sort a, a1, b, c, giving A, a1, b, C; ordering by raw units would put both
// capitals before the lower-case names.
TEST_F(RegistryTest, EnumerationIsOrderedByFoldedName) {
    const Key key = create_key(Hive::current_user, u"Order");
    for (const auto* name : {u"b", u"A", u"C", u"a1"}) {
        Key sub;
        ASSERT_EQ(key.create_subkey(name, sub), Status::ok);
        ASSERT_EQ(key.set_dword(name, 1), Status::ok);
    }
    const std::vector<std::u16string> expected = {u"A", u"a1", u"b", u"C"};
    std::vector<std::u16string> subkeys;
    ASSERT_EQ(key.subkeys(subkeys), Status::ok);
    EXPECT_EQ(subkeys, expected);
    EXPECT_EQ(value_names(key), expected);
}

// Foo, with children and values, between siblings whose names share its prefix.
class DeleteTreeTest : public RegistryTest {
protected:
    // Fo, FooBar and Fop share a prefix with Foo, and FooBar\A has the same child name as Foo\A,
    // so a deletion that matched by name prefix or by child name would damage them; Foo itself is
    // made only as a parent of Foo\A.
    void SetUp() override {
        base_ = create_key(Hive::current_user, u"Base");
        for (const auto* path : {u"Fo", u"Foo\\A", u"Foo\\B\\C", u"FooBar", u"FooBar\\A", u"Fop"}) {
            Key key;
            ASSERT_EQ(base_.create_subkey(path, key), Status::ok);
            ASSERT_EQ(key.set_dword(u"v", 1), Status::ok);
        }
        Key foo;
        ASSERT_EQ(base_.open_subkey(u"Foo", foo), Status::ok);
        ASSERT_EQ(foo.set_string(u"own", u"x"), Status::ok);
        ASSERT_EQ(base_.set_dword(u"base", 1), Status::ok);
    }

    // Each sibling must still open and keep v, and the base key must keep its own value.
    void expect_siblings_intact() {
        for (const auto* path : {u"Fo", u"FooBar", u"FooBar\\A", u"Fop"}) {
            SCOPED_TRACE(std::string(path, path + std::char_traits<char16_t>::length(path)));
            Key key;
            ASSERT_EQ(base_.open_subkey(path, key), Status::ok);
            std::uint32_t number = 0;
            EXPECT_EQ(key.get_dword(u"v", number), Status::ok);
        }
        std::uint32_t number = 0;
        EXPECT_EQ(base_.get_dword(u"base", number), Status::ok);
    }

    Key base_;
};

// The stale handle is opened before the delete, and the delete names the tree in different case.
TEST_F(DeleteTreeTest, RemovesEverythingBelowAndNothingBeside) {
    Key stale;
    ASSERT_EQ(base_.open_subkey(u"Foo\\B", stale), Status::ok);
    ASSERT_EQ(delete_key_tree(Hive::current_user, u"BASE\\foo"), Status::ok);

    for (const auto* path : {u"Foo", u"Foo\\A", u"Foo\\B", u"Foo\\B\\C"}) {
        Key key;
        EXPECT_EQ(base_.open_subkey(path, key), Status::not_found);
    }
    expect_siblings_intact();
    // A handle to a deleted key stays dead, even once a key of that name exists again.
    EXPECT_EQ(stale.set_dword(u"late", 1), Status::not_found);
    std::vector<std::u16string> names;
    EXPECT_EQ(stale.subkeys(names), Status::not_found);
    // Recreating Foo\B makes a new key; the stale handle stays tied to the deleted one and keeps
    // returning not_found.
    Key again;
    ASSERT_EQ(base_.create_subkey(u"Foo\\B", again), Status::ok);
    EXPECT_EQ(stale.set_dword(u"late", 1), Status::not_found);
    // Neither the recreated Foo\B nor the Foo made as its parent gets back the values the deleted
    // keys had.
    EXPECT_TRUE(value_names(again).empty());
    ASSERT_EQ(base_.open_subkey(u"Foo", again), Status::ok);
    EXPECT_TRUE(value_names(again).empty());

    // Base\Foo exists again after the recreation, so only the missing Nothing gives not_found.
    EXPECT_EQ(delete_key_tree(Hive::current_user, u"Base\\Foo\\Nothing"), Status::not_found);
}

// The handle to Foo stays usable after its values and its subkeys A and B are removed.
TEST_F(DeleteTreeTest, EmptySubPathClearsTheKeyButKeepsIt) {
    Key foo;
    ASSERT_EQ(base_.open_subkey(u"Foo", foo), Status::ok);
    ASSERT_EQ(foo.delete_subkey_tree(u""), Status::ok);
    std::vector<std::u16string> names;
    ASSERT_EQ(foo.subkeys(names), Status::ok);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(value_names(foo).empty());
    expect_siblings_intact();
}

// Neither the empty path nor a leading separator may remove anything, which the sibling check
// confirms.
TEST_F(DeleteTreeTest, TheHiveItselfCannotBeDeleted) {
    EXPECT_EQ(delete_key_tree(Hive::current_user, u""), Status::invalid_argument);
    EXPECT_EQ(delete_key_tree(Hive::current_user, u"\\Base"), Status::invalid_argument);
    expect_siblings_intact();
}

// store_path is read at each call, so moving QUORVEX_HOME between calls switches stores; the file
// appears on the first write.
TEST_F(RegistryTest, StoreFollowsQuorvexHome) {
    const auto first = home_.root() / "first";
    const auto second = home_.root() / "second";
    TempHome::point_at(first);
    create_key(Hive::current_user, u"Here").set_dword(u"n", 1);
    EXPECT_TRUE(std::filesystem::exists(first / "registry.db"));
    EXPECT_EQ(store_path(), first / "registry.db");

    TempHome::point_at(second);
    EXPECT_EQ(open_status(Hive::current_user, u"Here"), Status::not_found);
    create_key(Hive::current_user, u"There");

    TempHome::point_at(first);
    EXPECT_EQ(open_status(Hive::current_user, u"Here"), Status::ok);
    EXPECT_EQ(open_status(Hive::current_user, u"There"), Status::not_found);

    // A store removed between calls is started afresh, not written through a stale file.
    std::filesystem::remove_all(first);
    EXPECT_EQ(open_status(Hive::current_user, u"Here"), Status::not_found);
    create_key(Hive::current_user, u"New");
    EXPECT_TRUE(std::filesystem::exists(first / "registry.db"));
}

// The key keeps writing to the store it was opened in although QUORVEX_HOME now points elsewhere;
// the value shows once the home points back.
TEST_F(RegistryTest, OpenKeyKeepsItsStore) {
    const Key key = create_key(Hive::current_user, u"Mine");
    TempHome::point_at(home_.root() / "elsewhere");
    ASSERT_EQ(key.set_dword(u"n", 3), Status::ok);
    EXPECT_EQ(open_status(Hive::current_user, u"Mine"), Status::not_found);
    TempHome::point_at(home_.root());
    Key again;
    ASSERT_EQ(Key::open(Hive::current_user, u"Mine", again), Status::ok);
    std::uint32_t number = 0;
    ASSERT_EQ(again.get_dword(u"n", number), Status::ok);
    EXPECT_EQ(number, 3u);
}

// Four threads share one Key and write 100 values each, so all 400 must be listed at the end.
TEST_F(RegistryTest, ThreadsWritingAtOnceAllLand) {
    constexpr int threads = 4;
    constexpr int writes = 100;
    const Key key = create_key(Hive::current_user, u"Shared");
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&key, t] {
            for (int i = 0; i < writes; ++i) {
                // Names are unique per thread and write: t = 2, i = 27 gives "t2_bb" with value
                // 2027; i / 26 stays within a to d for i below 100.
                const auto name = u"t" + std::u16string(1, u'0' + t) + u"_" +
                                  std::u16string(1, u'a' + i / 26) + std::u16string(1, u'a' + i % 26);
                // An ASSERT failure here leaves only this lambda, not the test.
                ASSERT_EQ(key.set_dword(name, t * 1000 + i), Status::ok);
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(value_names(key).size(), static_cast<std::size_t>(threads * writes));
}

// HKLM is not accepted, nor is a trailing separator or the empty name.
TEST(RegistryHive, ParsesLongAndShortNamesInAnyCase) {
    const struct {
        std::u16string_view name;
        bool ok;
        Hive hive;
    } cases[] = {
        {u"HKEY_CURRENT_USER", true, Hive::current_user},
        {u"hkcu", true, Hive::current_user},
        {u"HKEY_CLASSES_ROOT", true, Hive::classes_root},
        {u"HkCr", true, Hive::classes_root},
        {u"HKLM", false, Hive::current_user},
        {u"HKCU\\", false, Hive::current_user},
        {u"", false, Hive::current_user},
    };
    for (const auto& c : cases) {
        // Preset so that only successful parses are checked against the expected hive; the Hive
        // column of failing rows is never read.
        Hive hive = Hive::current_user;
        EXPECT_EQ(parse_hive(c.name, hive), c.ok);
        if (c.ok) {
            EXPECT_EQ(hive, c.hive);
        }
    }
}

}  // namespace
}  // namespace platform::registry
