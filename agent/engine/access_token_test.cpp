/*
 * Tests how token_from_url_line parses a URL line, and SetTokenNumberfromCDP end to end against
 * the scripted engine. set_shortcut supplies the contents of the engine's launch_cdp_gui.url,
 * create_token_key seeds the registry value, and stored_token reads it back. One test checks that
 * a running engine is left running; the other starts from a stopped engine, which the function
 * starts before reading the file.
 */
#include "agent/engine/access_token.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/engine/engine_process.h"
#include "agent/engine/testing/scripted_engine_fixture.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace bf {
namespace {

// The first FILEPATH segment wins, and the empty segment of "//" is skipped. The key must match
// exactly and in case. The last character is dropped whatever it is, so "12345\n" loses its line
// feed and "FILEPATH=;" gives an empty token.
TEST(token_from_url_line, TakesTheFilepathSegmentLessItsLastCharacter) {
    const struct {
        std::u16string line;
        std::u16string token;
    } cases[] = {
        {u"URL=http://127.0.0.1:9003/FILEPATH=12345;/G4/main.htm\n", u"12345"},
        {u"URL=http://127.0.0.1:9003/G4/FILEPATH=12345\n", u"12345"},  // loses the line feed
        {u"URL=http://h//FILEPATH=a;/FILEPATH=b;/x", u"a"},
        {u"URL=http://h/filepath=a;/x", u""},
        {u"URL=http://h/FILEPATHS=a;/x", u""},
        {u"URL=http://h/FILEPATH=;/x", u""},
        {u"URL=http://h/FILEPATH=/x", u""},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(token_from_url_line(c.line), c.token) << platform::text::utf16_to_utf8(c.line);
    }
}

class AccessTokenTest : public testing::scripted_engine_test {
  protected:
    std::u16string stored_token() {
        platform::registry::Key key;
        std::u16string token = u"<none>";
        if (platform::registry::Key::open(platform::registry::Hive::current_user, token_key_path,
                                          key) == platform::registry::Status::ok) {
            key.get_string(token_value_name, token);
        }
        return token;
    }
};

TEST_F(AccessTokenTest, ARunningEngineKeepsRunningAndItsFileGivesTheToken) {
    const std::u16string old_token = u"OLD";
    create_token_key(&old_token);
    set_shortcut("[InternetShortcut]\nURL=http://127.0.0.1:9003/FILEPATH=abc123;/G4/main.htm\n");
    start_engine();
    const std::vector<int> running = platform::process::find_by_name("FilePathSrv.exe");
    ASSERT_EQ(running.size(), 1u);
    SetTokenNumberfromCDP(seams());
    EXPECT_EQ(stored_token(), u"abc123");
    // Neither stopped nor started: the same process, and no pause of supervision.
    EXPECT_EQ(platform::process::find_by_name("FilePathSrv.exe"), running);
    EXPECT_TRUE(waits.empty());
}

// With no file, or a file with only one line, the old token stays. A second line without a
// FILEPATH segment stores an empty token. Without the key, nothing is stored.
TEST_F(AccessTokenTest, LeavesTheTokenAloneWithoutAUsableFileOrKey) {
    const std::u16string old_token = u"OLD";
    const struct {
        const char* name;
        bool key;
        const char* shortcut;  // null: the engine writes none
        std::u16string stored;
    } cases[] = {
        {"no token file", true, nullptr, u"OLD"},
        {"no second line", true, "[InternetShortcut]\n", u"OLD"},
        {"no FILEPATH segment", true, "[InternetShortcut]\nURL=http://127.0.0.1:9003/G4/\n", u""},
        {"no registry key", false, "[InternetShortcut]\nURL=http://h/FILEPATH=x;/\n", u"<none>"},
    };
    for (const auto& c : cases) {
        fresh_script();
        platform::registry::delete_key_tree(platform::registry::Hive::current_user,
                                            u"Software\\Backup");
        // Removes the file left by the previous case, so "no token file" really has none.
        std::filesystem::remove(token_file_path());
        if (c.key) create_token_key(&old_token);
        if (c.shortcut != nullptr) set_shortcut(c.shortcut);
        SetTokenNumberfromCDP(seams());  // the engine was not running: it is started
        EXPECT_EQ(stored_token(), c.stored) << c.name;
    }
}

}  // namespace
}  // namespace bf
