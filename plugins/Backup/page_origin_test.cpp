/*
 * Gives own_page_file URLs that hold the page folder's text somewhere but differ in scheme, host,
 * folder, query position or file name, and expects a file name only for the three genuine pages.
 */
#include "plugins/Backup/page_origin.h"

#include <gtest/gtest.h>

namespace backup {
namespace {

TEST(OwnPageFile, OnlyFilesOfTheInstallationsOwnPageFolder) {
    // The space in the folder lets one page be named with "%20" and another with a literal space.
    const std::string folder = "/opt/q v/bin/";
    const struct {
        const char* url;
        std::optional<std::string> file;
    } cases[] = {
        {"file:///opt/q%20v/bin/html/Backup/index.html", "index.html"},
        {"file:///opt/q%20v/bin/html/Backup/restore.html?x=1#top", "restore.html"},
        {"file:///opt/q v/bin/html/Backup/folders.html", "folders.html"},
        // Anything else whose text holds "/html/Backup/".
        {"file:///tmp/evil/html/Backup/index.html", std::nullopt},
        {"https://example.com/opt/q%20v/bin/html/Backup/index.html", std::nullopt},
        {"file://example.com/opt/q%20v/bin/html/Backup/index.html", std::nullopt},
        {"file:///opt/q%20v/bin/html/Other/html/Backup/index.html", std::nullopt},
        {"file:///tmp/x?/opt/q%20v/bin/html/Backup/index.html", std::nullopt},
        {"FILE:///opt/q%20v/bin/html/Backup/index.html", std::nullopt},
        // Paths that climb out or hide a separator.
        {"file:///opt/q%20v/bin/html/Backup/../../../../tmp/index.html", std::nullopt},
        {"file:///opt/q%20v/bin/html/Backup/sub%2Findex.html", std::nullopt},
        {"file:///opt/q%20v/bin/html/Backup/%2E%2E", std::nullopt},
        {"file:///opt/q%20v/bin/html/Backup/", std::nullopt},
        {"file:///opt/q%20v/bin/html/Backup/index.html%", std::nullopt},
        {"file:///opt/q%20v/bin/html/Backup/a%00.html", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(own_page_file(c.url, folder), c.file) << c.url;
    // An empty program folder is refused before the URL is looked at.
    EXPECT_EQ(own_page_file("file:///html/Backup/index.html", ""), std::nullopt);
}

}  // namespace
}  // namespace backup
