// The reg program itself, run as a separate process on the test's own store.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/process/testing/run_program.h"
#include "platform/registry/registry.h"
#include "platform/registry/testing/temp_home.h"

namespace {

using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Status;

// Each test gets its own store from TempHomeTest, so the program's writes and the API's reads meet
// in one place that starts empty.
class RegProgramTest : public platform::registry::testing::TempHomeTest {
protected:
    using Outcome = platform::process::testing::ProgramOutcome;

    // QUORVEX_HOME reaches the child through the environment.
    Outcome reg(const std::vector<std::string>& args) {
        // REG_PROGRAM names the built reg program; the outcome carries its exit code and its
        // captured standard output and error.
        return platform::process::testing::run_program(REG_PROGRAM, args);
    }
};

// Both constants must spell the same text, UTF-8 for the program's command line and UTF-16 for the
// API, because the test treats a key written with one as the key read with the other.
const std::string utf8_text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9D\x84\x9E";
const std::u16string utf16_text = u"Gr\u00FC\u00DFe \u2713 \U0001D11E";

TEST_F(RegProgramTest, TextsAndNumbersRoundTripThroughTheProgramAndTheApi) {
    ASSERT_EQ(reg({"add", "HKCU\\Software\\" + utf8_text, "/v", utf8_text, "/d", utf8_text, "/f"})
                  .exit_code,
              0);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\" + utf8_text, "/v", "Max", "/t", "REG_DWORD", "/d",
                   "0xFFFFFFFF", "/f"})
                  .exit_code,
              0);

    Key key;
    // The lowercase software here and max below still find what the program wrote as Software and
    // Max, so names are looked up regardless of case.
    ASSERT_EQ(Key::open(Hive::current_user, u"software\\" + utf16_text, key), Status::ok);
    std::u16string text;
    ASSERT_EQ(key.get_string(utf16_text, text), Status::ok);
    EXPECT_EQ(text, utf16_text);
    std::uint32_t number = 0;
    ASSERT_EQ(key.get_dword(u"max", number), Status::ok);
    EXPECT_EQ(number, 0xFFFFFFFFu);

    ASSERT_EQ(key.set_dword(u"FromApi", 123456), Status::ok);
    ASSERT_EQ(key.set_string(u"TextFromApi", utf16_text), Status::ok);
    const auto query = reg({"query", "HKCU\\Software\\" + utf8_text});
    EXPECT_EQ(query.exit_code, 0) << query.err;
    // Values come out in name order, not in the order they were written, and DWORDs print in
    // lowercase hex: 123456 prints as 0x1e240.
    EXPECT_EQ(query.out, "\nHKEY_CURRENT_USER\\Software\\" + utf8_text + "\n" +
                             "    FromApi    REG_DWORD    0x1e240\n" +
                             "    " + utf8_text + "    REG_SZ    " + utf8_text + "\n" +
                             "    Max    REG_DWORD    0xffffffff\n" +
                             "    TextFromApi    REG_SZ    " + utf8_text + "\n\n");
}

TEST_F(RegProgramTest, BadInputFailsWithOneLineAndWritesNothing) {
    // Each attempt must be refused: no command, query without a key, a hive other than HKCU, an
    // unsupported type, a non-number, 99999999999 (more than the 4294967295 a DWORD holds) and the
    // /s option.
    const std::vector<std::vector<std::string>> attempts = {
        {},
        {"query"},
        {"add", "HKLM\\Software", "/v", "N", "/d", "x", "/f"},
        {"add", "HKCU\\Software", "/v", "N", "/t", "REG_QWORD", "/d", "1", "/f"},
        {"add", "HKCU\\Software", "/v", "N", "/t", "REG_DWORD", "/d", "ten", "/f"},
        {"add", "HKCU\\Software", "/v", "N", "/t", "REG_DWORD", "/d", "99999999999", "/f"},
        {"add", "HKCU\\Software", "/v", "N", "/d", "x", "/s", ",", "/f"},
    };
    for (const auto& args : attempts) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto outcome = reg(args);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.out, "");
        // rfind at position 0 tests for a prefix; the next check puts the only newline at the last
        // character, so err is exactly one line.
        EXPECT_EQ(outcome.err.rfind("ERROR: ", 0), 0u) << outcome.err;
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    }
    EXPECT_FALSE(std::filesystem::exists(platform::registry::store_path()))
        << "refused input must not even create the store";

    // Querying a key that was never written fails with this fixed message.
    const auto missing = reg({"query", "HKCU\\Software"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err,
              "ERROR: The system was unable to find the specified registry key or value.\n");
}

}  // namespace
