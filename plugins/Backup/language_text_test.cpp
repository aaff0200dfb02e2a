/*
 * Tests language-file parsing and placeholder filling, then checks that every notice identifier
 * quoted in the listed sources has a text in the installed language file, found through the
 * BACKUP_LANGUAGE_FILE and BACKUP_SOURCE_DIR macros.
 */
#include "plugins/Backup/language_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace backup {
namespace {

TEST(LanguageText, ReadsOnlyTheApplicationSection) {
    // The "[other]" entry, the comment, the empty key and the line without '=' all drop out,
    // leaving only A and B.
    const auto t = LanguageText::parse("; note\r\n[other]\r\nA=no\r\n[application]\r\nA=yes %s\r\nB=\r\n=x\r\nbroken\r\n");
    EXPECT_EQ(t.find("A"), "yes %s");
    EXPECT_EQ(t.find("B"), "");
    EXPECT_FALSE(t.find("C"));
    EXPECT_EQ(t.size(), 2u);
}

TEST(FillFormat, FillsEachPlaceholderInOrder) {
    EXPECT_EQ(fill_format("%s failed: %s (100%%)", {"Add", "disk full"}), "Add failed: disk full (100%)");
    EXPECT_EQ(fill_format("%s and %s", {"one"}), "one and ");
    EXPECT_EQ(fill_format("%d stays %", {"x"}), "%d stays %");
}

// Every message the page logic can raise has its text in the product's configuration.
TEST(LanguageText, HasATextForEveryNoticeTheCodeRaises) {
    const auto texts = LanguageText::load(BACKUP_LANGUAGE_FILE);
    // An empty load points at the file path rather than at missing identifiers.
    ASSERT_GT(texts.size(), 0u);
    std::set<std::string> ids;
    for (const char* file : {"backup_pages.cpp", "restore_page.cpp", "input_checks.cpp", "agent_worker.cpp",
                             "backup_product.cpp", "settings_page.cpp", "remote_address.cpp", "confirmation.cpp"}) {
        std::ifstream in(std::string(BACKUP_SOURCE_DIR) + "/" + file);
        std::stringstream all;
        all << in.rdbuf();
        const std::string source = all.str();
        // The quoted identifiers in each Notice::error( / Notice::info( call, up to its
        // argument list or its end.
        for (const std::string call : {"Notice::error(", "Notice::info("}) {
            for (std::size_t at = source.find(call); at != std::string::npos; at = source.find(call, at + 1)) {
                const std::size_t from = at + call.size();
                // The head runs from the call's opening parenthesis to the first '{' or ')'; for
                // Notice::error("PathHasControl", {path}) it is "\"PathHasControl\", " and
                // PathHasControl is collected.
                const std::string head = source.substr(from, source.find_first_of("{)", from) - from);
                for (std::size_t q = head.find('"'); q != std::string::npos; q = head.find('"', q + 1)) {
                    const std::size_t end = head.find('"', q + 1);
                    if (end == std::string::npos) break;
                    ids.insert(head.substr(q + 1, end - q - 1));
                    q = end;
                }
            }
        }
    }
    // More than 20 identifiers are required, so a scan that found too few sources or calls does
    // not pass with little checked.
    EXPECT_GT(ids.size(), 20u);
    for (const std::string& id : ids) EXPECT_TRUE(texts.find(id)) << id;
}

}  // namespace
}  // namespace backup
