/*
 * Exercises config_service through its public calls, each test in a fresh temporary folder. SetUp
 * points QUORVEX_HOME inside that folder and lays out an installation root whose only defaults
 * file, Backup/config/Settings.conf, sets Colour=red and Size=3 under [General]. start() builds a
 * service over that root and a data folder with a 1024-byte file limit, and collects every log
 * line it emits in log_. The tests check case-insensitive lookup of defaults, that set values are
 * found by a new service over the same data folder, that reload rereads the defaults, and that
 * file names cannot leave a product's folder.
 */
#include "configservice/config_service.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <vector>

namespace configservice {
namespace {

namespace fs = std::filesystem;

class ConfigService : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "configservice_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so afterwards pattern names the created folder; a
        // failure ends the test before any path is used.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        ::setenv("QUORVEX_HOME", (folder_ / "home").c_str(), 1);
        fs::create_directories(root() / "Backup" / "config");
        write(root() / "Backup" / "config" / "Settings.conf", "[General]\nColour=red\nSize=3\n");
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path root() const { return folder_ / "root"; }
    fs::path data() const { return folder_ / "data"; }
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    std::unique_ptr<config_service> start() {
        fs::create_directories(data());
        // The 1024 is the largest file the service sends back; the 2048-byte file at the end of
        // FilesStayInTheirProductsFolder is over it on purpose.
        return std::make_unique<config_service>(root(), data(), 1024, [this](const std::string& line) {
            log_.push_back(line);
        });
    }

    fs::path folder_;
    std::vector<std::string> log_;
};

TEST_F(ConfigService, StoredValuesWinOverDefaultsAndOutliveTheService) {
    {
        auto service = start();
        EXPECT_EQ(service->get_value(u"backup", u"SETTINGS", u"general", u"colour").text, u"red");
        // A key that neither the defaults nor stored values hold gives result 0 and no text, not
        // an empty string.
        EXPECT_EQ(service->get_value(u"Backup", u"Settings", u"General", u"Missing").result, 0);
        EXPECT_EQ(service->get_value(u"Backup", u"Settings", u"General", u"Missing").text, std::nullopt);
        // The value is a surrogate pair for one emoji followed by a lone high surrogate, so
        // storing must not reject or replace invalid UTF-16.
        EXPECT_EQ(service->set_value(u"Backup", u"Settings", u"General", u"Colour", u"\U0001F600\xD800x"), 1);
    }
    // A second service over the same data folder must answer with the value set by the first,
    // under yet another spelling of the names.
    auto service = start();
    const auto answer = service->get_value(u"BACKUP", u"settings", u"GENERAL", u"COLOUR");
    EXPECT_EQ(answer.result, 1);
    EXPECT_EQ(answer.text, std::u16string(u"\U0001F600\xD800x"));  // lone surrogate kept
}

TEST_F(ConfigService, ReloadReadsTheInstallationsDefaultsAgain) {
    auto service = start();
    // Rewriting the file changes nothing until reload, so the service answers from what it read at
    // start.
    write(root() / "Backup" / "config" / "Settings.conf", "[General]\nColour=green\n");
    EXPECT_EQ(service->get_value(u"Backup", u"Settings", u"General", u"Colour").text, u"red");
    service->reload();
    EXPECT_EQ(service->get_value(u"Backup", u"Settings", u"General", u"Colour").text, u"green");
    // Size is absent from the rewritten file and is gone after reload, so reload replaces the
    // defaults rather than adding to them.
    EXPECT_EQ(service->get_value(u"Backup", u"Settings", u"General", u"Size").result, 0);
}

TEST_F(ConfigService, FilesStayInTheirProductsFolder) {
    auto service = start();
    // A file that was never written has no path: result 0.
    EXPECT_EQ(service->file_path(u"Backup", u"notes.txt").result, 0);
    EXPECT_EQ(service->write_file(u"Backup", u"notes.txt", "abc", 3), 1);
    const auto path = service->file_path(u"Backup", u"notes.txt");
    EXPECT_EQ(path.result, 1);
    EXPECT_EQ(path.text, (data() / "products" / "Backup" / "notes.txt").u16string());
    EXPECT_EQ(service->read_file(u"Backup", u"notes.txt").data, std::vector<char>({'a', 'b', 'c'}));
    EXPECT_EQ(service->write_file(u"Backup", u"empty", "", 0), 1);
    EXPECT_EQ(service->read_file(u"Backup", u"empty").result, 1);
    EXPECT_EQ(service->read_file(u"Backup", u"missing").result, 0);

    // Each name is tried both as a file name and as a product name: dot names, empty, separators,
    // an embedded NUL and a lone low surrogate that does not survive a trip through UTF-8.
    const std::vector<std::u16string> hostile = {u"..", u".", u"", u"../escape", u"a/b", u"/etc/passwd",
                                                 std::u16string(u"a\0b", 3), u"\xDC00"};
    for (const auto& name : hostile) {
        log_.clear();
        EXPECT_EQ(service->write_file(u"Backup", name, "x", 1), 0);
        EXPECT_EQ(service->write_file(name, u"file", "x", 1), 0);
        EXPECT_EQ(service->read_file(u"Backup", name).result, 0);
        EXPECT_EQ(service->file_path(u"Backup", name).text, std::nullopt);
        // Each of the four refused calls leaves exactly one log line.
        EXPECT_EQ(log_.size(), 4u);
    }
    EXPECT_FALSE(fs::exists(data() / "products" / "escape"));
    EXPECT_FALSE(fs::exists(data() / "escape"));
    EXPECT_FALSE(fs::exists(data() / "products" / "file"));
    // Files above the limit are not sent.
    EXPECT_EQ(service->write_file(u"Backup", u"big", std::string(2048, 'x').data(), 2048), 1);
    EXPECT_EQ(service->read_file(u"Backup", u"big").result, 0);
}

}  // namespace
}  // namespace configservice
