#include "plugins/Backup/language_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace backup {
namespace {

TEST(LanguageText, ReadsOnlyTheApplicationSection) {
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
    ASSERT_GT(texts.size(), 0u);
    std::set<std::string> ids;
    for (const char* file : {"backup_pages.cpp", "input_checks.cpp", "agent_worker.cpp", "backup_product.cpp"}) {
        std::ifstream in(std::string(BACKUP_SOURCE_DIR) + "/" + file);
        std::stringstream all;
        all << in.rdbuf();
        const std::string source = all.str();
        const std::regex id(R"(Notice::(?:error|info)\(\s*(?:[^"()]*\?\s*)?"([A-Za-z]+)\"(?:\s*:\s*\"([A-Za-z]+)\")?)");
        for (auto it = std::sregex_iterator(source.begin(), source.end(), id); it != std::sregex_iterator(); ++it) {
            ids.insert((*it)[1]);
            if ((*it)[2].matched) ids.insert((*it)[2]);
        }
    }
    EXPECT_GT(ids.size(), 20u);
    for (const std::string& id : ids) EXPECT_TRUE(texts.find(id)) << id;
}

}  // namespace
}  // namespace backup
