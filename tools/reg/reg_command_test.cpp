/*
 * Tests the reg tool in two layers. RegParse calls parse_command alone on hive spellings, data
 * encoding and a table of refused commands. RegRunTest drives run through string streams inside
 * the TempHomeTest fixture, where the reg helper returns the exit code and both outputs and feeds
 * prepared answers as input. The run tests cover query layout, not-found errors, deleting values
 * and keys, the confirmation questions, bad input leaving the store unchanged and a corrupted
 * store file.
 */
#include "tools/reg/reg_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/registry/testing/temp_home.h"

namespace reg_tool {
namespace {

using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Status;
using platform::registry::ValueType;

// Builds the expected REG_SZ bytes without utf16le_bytes: each unit low byte first, then two zero
// bytes.
std::string bytes_of(std::u16string_view text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes + std::string(2, '\0');
}

// Short and long hive names match in any case; the path arrives as UTF-16, and a bare hive gives
// an empty path.
TEST(RegParse, AcceptsKeysInEveryHiveSpelling) {
    const struct {
        const char* key;
        Hive hive;
        std::u16string path;
    } cases[] = {
        {"HKCU\\Software\\Backup", Hive::current_user, u"Software\\Backup"},
        {"hkcu\\Software", Hive::current_user, u"Software"},
        {"HKEY_CURRENT_USER\\Software", Hive::current_user, u"Software"},
        {"HKEY_classes_ROOT\\CLSID", Hive::classes_root, u"CLSID"},
        {"HKCR\\Gr\xC3\xBC\xC3\x9F" "e", Hive::classes_root, u"Gr\u00FC\u00DFe"},
        {"HKCR", Hive::classes_root, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Command command;
        std::string error;
        ASSERT_TRUE(parse_command({"query", c.key}, command, error)) << error;
        EXPECT_EQ(command.operation, Operation::query);
        EXPECT_EQ(command.hive, c.hive);
        EXPECT_EQ(command.key_path, c.path);
    }
}

// Each row pairs an argument list with the Command it must give: a REG_SZ whose last character
// needs two UTF-16 units; uppercase operation, switches and type with the largest DWORD; 0x and 0X
// hex DWORDs; a DWORD without /d as zero; mixed-case hex pairs; /ve with an operand starting with
// '-'; /d alone choosing the default value; "/v /f" naming a value "/f" holding an empty string;
// and a bare key with no data.
TEST(RegParse, EncodesAddData) {
    const struct {
        std::vector<std::string> args;
        ValueSelector selector;
        std::u16string name;
        ValueType type;
        std::string data;
    } cases[] = {
        {{"add", "HKCU\\K", "/v", "N", "/d", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9D\x84\x9E"},
         ValueSelector::named, u"N", ValueType::sz, bytes_of(u"Gr\u00FC\u00DFe \u2713 \U0001D11E")},
        {{"ADD", "HKCU\\K", "/V", "N", "/T", "reg_dword", "/D", "4294967295", "/F"},
         ValueSelector::named, u"N", ValueType::dword, std::string(4, '\xFF')},
        {{"add", "HKCU\\K", "/v", "N", "/t", "REG_DWORD", "/d", "0x1F"},
         ValueSelector::named, u"N", ValueType::dword, std::string("\x1F\0\0\0", 4)},
        {{"add", "HKCU\\K", "/v", "N", "/t", "REG_DWORD", "/d", "0X00ff"},
         ValueSelector::named, u"N", ValueType::dword, std::string("\xFF\0\0\0", 4)},
        {{"add", "HKCU\\K", "/v", "N", "/t", "REG_DWORD"},
         ValueSelector::named, u"N", ValueType::dword, std::string(4, '\0')},
        {{"add", "HKCU\\K", "/v", "N", "/t", "REG_BINARY", "/d", "00fF10"},
         ValueSelector::named, u"N", ValueType::binary, std::string("\x00\xFF\x10", 3)},
        {{"add", "HKCU\\K", "/ve", "/d", "-d looks like a switch"},
         ValueSelector::default_value, u"", ValueType::sz, bytes_of(u"-d looks like a switch")},
        {{"add", "HKCU\\K", "/d", "x"}, ValueSelector::default_value, u"", ValueType::sz,
         bytes_of(u"x")},
        {{"add", "HKCU\\K", "/v", "/f"}, ValueSelector::named, u"/f", ValueType::sz, bytes_of(u"")},
        {{"add", "HKCU\\K"}, ValueSelector::key_only, u"", ValueType::sz, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Command command;
        std::string error;
        ASSERT_TRUE(parse_command(c.args, command, error)) << error;
        EXPECT_EQ(command.operation, Operation::add);
        EXPECT_EQ(command.selector, c.selector);
        EXPECT_EQ(command.value_name, c.name);
        EXPECT_EQ(command.type, c.type);
        EXPECT_EQ(command.data, c.data);
    }
}

// Every one of these is refused before anything is opened.
const std::vector<std::vector<std::string>> bad_commands = {
    {},
    {"copy", "HKCU\\K"},
    {"query"},
    {"add", "/v", "N"},
    {"add", "HKLM\\Software", "/v", "N", "/d", "x", "/f"},
    {"add", "Software\\K", "/v", "N", "/f"},
    {"add", "\\\\server\\HKCU\\K", "/f"},
    {"add", "HKCU\\K", "/v", "N", "/t", "REG_FOO", "/d", "1", "/f"},
    {"add", "HKCU\\K", "/v", "N", "/t", "REG_MULTI_SZ", "/d", "1", "/f"},
    {"add", "HKCU\\K", "/v", "N", "/t", "REG_DWORD", "/d", "abc", "/f"},
    {"add", "HKCU\\K", "/v", "N", "/t", "REG_DWORD", "/d", "-1", "/f"},
    {"add", "HKCU\\K", "/v", "N", "/t", "REG_DWORD", "/d", "+1", "/f"},
    {"add", "HKCU\\K", "/v", "N", "/t", "REG_DWORD", "/d", "12abc", "/f"},
    {"add", "HKCU\\K", "/v", "N", "/t", "REG_DWORD", "/d", "4294967296", "/f"},
    {"add", "HKCU\\K", "/v", "N", "/t", "REG_DWORD", "/d", "0x100000000", "/f"},
    {"add", "HKCU\\K", "/v", "N", "/t", "REG_DWORD", "/d", "0x", "/f"},
    {"add", "HKCU\\K", "/v", "N", "/t", "REG_DWORD", "/d", " 1", "/f"},
    {"add", "HKCU\\K", "/v", "N", "/t", "REG_BINARY", "/d", "ABC", "/f"},
    {"add", "HKCU\\K", "/v", "N", "/t", "REG_BINARY", "/d", "zz", "/f"},
    {"add", "HKCU\\K", "/v", "N", "/x", "/f"},
    {"add", "HKCU\\K", "/v"},
    {"add", "HKCU\\K", "/v", "N", "/ve", "/f"},
    {"add", "HKCU\\K", "/v", "N", "/v", "M", "/f"},
    {"add", "HKCU\\K", "/v", "N", "/t", "REG_SZ", "/t", "REG_SZ", "/f"},
    {"add", "HKCU\\K", "/v", "N", "/d", "a", "/d", "b", "/f"},
    {"add", "HKCU\\K", "/va", "/f"},
    {"add", "HKCU\\K", "extra", "/f"},
    {"query", "HKCU\\K", "/d", "x"},
    {"query", "HKCU\\K", "/f"},
    {"delete", "HKCU\\K", "/t", "REG_SZ", "/f"},
    {"delete", "HKCU", "/f"},
    {"delete", "HKCU\\", "/f"},
};

// Each entry must fail with a message that starts with "ERROR: " and has no newline, since run
// adds one. The table covers unknown operations and hives, missing keys, bad types and data,
// duplicate or mixed selectors and switches, switches not allowed for the operation, and deleting
// a whole hive.
TEST(RegParse, RejectsBadInputWithOneErrorLine) {
    for (const auto& args : bad_commands) {
        SCOPED_TRACE(::testing::PrintToString(args));
        Command command;
        std::string error;
        EXPECT_FALSE(parse_command(args, command, error));
        // rfind from position 0 tests only whether the text starts with the prefix.
        EXPECT_EQ(error.rfind("ERROR: ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

struct Outcome {
    int exit_code;
    std::string out;
    std::string err;
};

// answers becomes the input confirm reads; the empty default means end of input at once.
Outcome reg(const std::vector<std::string>& args, const std::string& answers = "") {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in(answers);
    const int exit_code = run(args, out, err, in);
    return {exit_code, out.str(), err.str()};
}

class RegRunTest : public platform::registry::testing::TempHomeTest {};

// Builds a key with a default, a DWORD and a binary value and two subkeys, then queries it whole,
// by one value and at the hive.
TEST_F(RegRunTest, QueryPrintsKeyValuesAndSubkeys) {
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Backup", "/ve", "/d", "default text"}).exit_code, 0);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Backup", "/v", "Count", "/t", "REG_DWORD", "/d", "255"})
                  .exit_code,
              0);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Backup", "/v", "Blob", "/t", "REG_BINARY", "/d",
                   "0a0B"}).exit_code,
              0);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Backup\\User"}).exit_code, 0);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Backup\\Filepath"}).exit_code, 0);

    // Typed in lowercase, yet the output shows the stored case. Values come as (Default), Blob,
    // Count and subkeys as Filepath, User, not in the order added; 255 prints as 0xff and 0a0B as
    // 0A0B.
    const auto all = reg({"query", "hkey_current_user\\software\\backup"});
    EXPECT_EQ(all.exit_code, 0);
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(all.out,
              "\nHKEY_CURRENT_USER\\Software\\Backup\n"
              "    (Default)    REG_SZ    default text\n"
              "    Blob    REG_BINARY    0A0B\n"
              "    Count    REG_DWORD    0xff\n"
              "\n"
              "HKEY_CURRENT_USER\\Software\\Backup\\Filepath\n"
              "HKEY_CURRENT_USER\\Software\\Backup\\User\n");

    const auto one = reg({"query", "HKCU\\Software\\Backup", "/v", "count"});
    EXPECT_EQ(one.exit_code, 0);
    EXPECT_EQ(one.out, "\nHKEY_CURRENT_USER\\Software\\Backup\n    Count    REG_DWORD    0xff\n\n");
    // A bare hive prints its name, an empty values section and Software, the only subkey made
    // under it here.
    const auto root = reg({"query", "HKCU"});
    EXPECT_EQ(root.out, "\nHKEY_CURRENT_USER\n\nHKEY_CURRENT_USER\\Software\n");
}

// A missing key, a missing named value, an unset default value and the same path under the other
// hive all give the one not-found line, exit code 1 and nothing on out.
TEST_F(RegRunTest, MissingKeyOrValueIsAnError) {
    ASSERT_EQ(reg({"add", "HKCU\\Here", "/v", "Name", "/d", "x"}).exit_code, 0);
    const std::string message =
        "ERROR: The system was unable to find the specified registry key or value.\n";
    const std::vector<std::vector<std::string>> cases = {
        {"query", "HKCU\\Nowhere"},
        {"query", "HKCU\\Here", "/v", "Other"},
        {"query", "HKCU\\Here", "/ve"},
        {"query", "HKCR\\Here"},
        {"delete", "HKCU\\Nowhere", "/f"},
        {"delete", "HKCU\\Here", "/v", "Other", "/f"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto outcome = reg(args);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, message);
    }
}

TEST_F(RegRunTest, DeleteValuesAndKeys) {
    for (const char* name : {"A", "B"}) {
        ASSERT_EQ(reg({"add", "HKCU\\Foo", "/v", name, "/d", "x"}).exit_code, 0);
    }
    ASSERT_EQ(reg({"add", "HKCU\\Foo", "/ve", "/d", "d"}).exit_code, 0);
    ASSERT_EQ(reg({"add", "HKCU\\Foo\\Sub", "/v", "S", "/d", "x"}).exit_code, 0);
    ASSERT_EQ(reg({"add", "HKCU\\FooBar", "/v", "A", "/d", "x"}).exit_code, 0);

    // One Key opened before the deletions is used to read what remains after each.
    Key foo;
    ASSERT_EQ(Key::open(Hive::current_user, u"Foo", foo), Status::ok);
    std::vector<Key::ValueInfo> values;

    // Value names match without case: "a" deletes A.
    EXPECT_EQ(reg({"delete", "HKCU\\Foo", "/v", "a", "/f"}).exit_code, 0);
    EXPECT_EQ(reg({"delete", "HKCU\\Foo", "/ve", "/f"}).exit_code, 0);
    ASSERT_EQ(foo.values(values), Status::ok);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, u"B");

    // /va clears the values but keeps Sub.
    EXPECT_EQ(reg({"delete", "HKCU\\Foo", "/va", "/f"}).exit_code, 0);
    ASSERT_EQ(foo.values(values), Status::ok);
    EXPECT_TRUE(values.empty());
    Key sub;
    EXPECT_EQ(foo.open_subkey(u"Sub", sub), Status::ok) << "/va keeps the subkeys";

    // The whole key goes, while FooBar, which shares the prefix, keeps its value.
    EXPECT_EQ(reg({"delete", "HKCU\\Foo", "/f"}).exit_code, 0);
    EXPECT_EQ(Key::open(Hive::current_user, u"Foo", foo), Status::not_found);
    Key sibling;
    ASSERT_EQ(Key::open(Hive::current_user, u"FooBar", sibling), Status::ok);
    std::u16string text;
    EXPECT_EQ(sibling.get_string(u"A", text), Status::ok);
}

// Without /f both an existing value on add and a key on delete ask first, and only an answer
// starting with y proceeds.
TEST_F(RegRunTest, WithoutForceItAsksFirst) {
    ASSERT_EQ(reg({"add", "HKCU\\K", "/v", "N", "/d", "old"}).exit_code, 0);
    Key key;
    ASSERT_EQ(Key::open(Hive::current_user, u"K", key), Status::ok);
    std::u16string text;

    auto outcome = reg({"add", "HKCU\\K", "/v", "N", "/d", "new"}, "no\n");
    EXPECT_NE(outcome.out.find("Value N exists, overwrite(Yes/No)?"), std::string::npos);
    ASSERT_EQ(key.get_string(u"N", text), Status::ok);
    EXPECT_EQ(text, u"old");
    outcome = reg({"add", "HKCU\\K", "/v", "N", "/d", "new"}, "yes\n");
    ASSERT_EQ(key.get_string(u"N", text), Status::ok);
    EXPECT_EQ(text, u"new");

    outcome = reg({"delete", "HKCU\\K"}, "");  // no answer at all counts as no
    EXPECT_NE(outcome.out.find("Delete the registry key HKEY_CURRENT_USER\\K (Yes/No)?"),
              std::string::npos);
    EXPECT_EQ(Key::open(Hive::current_user, u"K", key), Status::ok);
    // A bare Y confirms.
    outcome = reg({"delete", "HKCU\\K"}, "Y\n");
    EXPECT_EQ(Key::open(Hive::current_user, u"K", key), Status::not_found);
}

// Each attempt must exit 1 with one ERROR line and nothing on out. The doubled-backslash paths
// pass parsing, so their refusal comes from run_add's registry calls; the rest fail in
// parse_command.
TEST_F(RegRunTest, BadInputWritesNothing) {
    ASSERT_EQ(reg({"add", "HKCU\\K", "/v", "N", "/t", "REG_DWORD", "/d", "7"}).exit_code, 0);
    const std::vector<std::vector<std::string>> attempts = {
        {"add", "HKCU\\K", "/v", "N", "/t", "REG_DWORD", "/d", "abc", "/f"},
        {"add", "HKCU\\K", "/v", "N", "/t", "REG_DWORD", "/d", "4294967296", "/f"},
        {"add", "HKCU\\K", "/v", "N", "/t", "REG_SZ", "/d", "x", "/bogus", "/f"},
        {"add", "HKCU\\K\\\\Deeper", "/v", "N", "/f"},
        {"add", "HKCU\\\\K", "/v", "N", "/f"},
        {"add", "HKLM\\K", "/v", "N", "/f"},
        {"delete", "HKCU\\K", "/v", "N", "/t", "REG_SZ", "/f"},
        {"delete", "HKCU", "/f"},
    };
    for (const auto& args : attempts) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto outcome = reg(args);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.err.rfind("ERROR: ", 0), 0u) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
    Key key;
    ASSERT_EQ(Key::open(Hive::current_user, u"K", key), Status::ok);
    std::uint32_t number = 0;
    ASSERT_EQ(key.get_dword(u"N", number), Status::ok);
    EXPECT_EQ(number, 7u);
    std::vector<std::u16string> subkeys;
    // No subkey appears under K, so the doubled-backslash attempts created nothing.
    ASSERT_EQ(key.subkeys(subkeys), Status::ok);
    EXPECT_TRUE(subkeys.empty());
}

// A store file of 2048 'x' bytes makes the query fail; the path in err can only come from the
// store_error message, which includes last_store_error's text.
TEST_F(RegRunTest, BrokenStoreIsReportedWithItsFile) {
    std::ofstream(platform::registry::store_path()) << std::string(2048, 'x');
    const auto outcome = reg({"query", "HKCU\\K"});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.err.find(platform::registry::store_path().string()), std::string::npos)
        << outcome.err;
}

}  // namespace
}  // namespace reg_tool
