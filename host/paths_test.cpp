/*
 * Tests of the path helpers. Name checks need no files. The other tests build a real folder tree
 * under a fresh temporary directory, to check case-insensitive resolution and whether file URIs
 * lie inside a folder.
 */
#include "host/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace host {
namespace {

TEST(ProductName, SlashDotAndDotDotAreNoNames) {
    EXPECT_TRUE(is_safe_product_name(u"Backup"));
    EXPECT_TRUE(is_safe_product_name(u"..Backup"));
    EXPECT_FALSE(is_safe_product_name(u""));
    EXPECT_FALSE(is_safe_product_name(u"."));
    EXPECT_FALSE(is_safe_product_name(u".."));
    EXPECT_FALSE(is_safe_product_name(u"/p"));
    EXPECT_FALSE(is_safe_product_name(u"../../etc"));
    EXPECT_FALSE(is_safe_product_name(u"a/b"));
}

// Each test gets its own mkdtemp directory, so files touched by one test never affect another.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-host-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Appending an empty component gives root_ a trailing '/', the form the folder arguments
        // of is_document_below need.
        root_ = std::filesystem::path(pattern) / "";
        ::setenv("QUORVEX_HOME", (root_ / "home").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    void touch(const std::filesystem::path& relative) {
        std::filesystem::create_directories((root_ / relative).parent_path());
        // One byte is written so the file exists for the resolver's existence checks.
        std::ofstream(root_ / relative) << "x";
    }
    std::filesystem::path root_;
};

TEST_F(FolderTest, ComponentsResolveIgnoringCase) {
    touch("html/Backup/index.html");
    touch("Backup/Backup.ico");
    // Each step resolves separately: "backup" finds "Backup", then "INDEX.html" finds "index.html"
    // inside it.
    EXPECT_EQ(resolve_no_case(root_, {u"html", u"backup", u"INDEX.html"}),
              root_ / "html/Backup/index.html");
    EXPECT_EQ(resolve_no_case(root_, {u"BACKUP", u"backup.ico"}), root_ / "Backup/Backup.ico");
    // Missing components stay as asked.
    EXPECT_EQ(resolve_no_case(root_, {u"html", u"Other", u"index.html"}),
              root_ / "html/Other/index.html");
    // An exact match wins over another entry of a different case.
    touch("html/backup/index.html");
    // Once both "Backup" and "backup" exist, the exact spelling is taken without listing the
    // folder.
    EXPECT_EQ(resolve_no_case(root_, {u"html", u"backup"}), root_ / "html/backup");
}

TEST_F(FolderTest, DocumentsBelowAFolder) {
    // The trailing '/' is required by is_document_below.
    const std::filesystem::path html = root_ / "html/";
    const std::string base = file_uri(html);
    struct Case {
        std::string uri;
        bool below;
    };
    // Cases: query and fragment are ignored, scheme case is ignored, localhost is accepted, a
    // plain or encoded ".." climbs out, the folder itself is excluded, and a sibling with a longer
    // name is excluded.
    const Case cases[] = {
        {base + "index.html", true},
        {base + "Backup/index.html?x=1#top", true},
        {"FILE://" + html.string() + "a.html", true},
        {"file://localhost" + html.string() + "a.html", true},
        {base + "../secret.html", false},
        {base + "%2E%2E/secret.html", false},
        {base, false},
        {file_uri(root_ / "htmlx/index.html"), false},
        {"https://example.com" + html.string() + "index.html", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_document_below(c.uri, html), c.below) << c.uri;
    // Space, '%' and '#' are escaped while '/' stays literal.
    EXPECT_EQ(file_uri("/a b/c%d#"), "file:///a%20b/c%25d%23");
}

}  // namespace
}  // namespace host
