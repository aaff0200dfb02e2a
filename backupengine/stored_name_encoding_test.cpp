/*
 * Checks the name encoding against the shared table of client names and stored forms, malformed
 * "~~" forms, whole paths mapped into and out of a pool, the short "~L" disk form of long stored
 * names, and the name files that map short forms back. The LongNameFiles fixture gives each test
 * its own pool under the temp directory.
 */
#include "backupengine/stored_name_encoding.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "backupengine/long_name_form.h"
#include "backupengine/pool_listing.h"
#include "backupengine/pool_naming.h"
#include "backupengine/reply_element.h"
#include "backupengine/stored_name_cases.h"

namespace backupengine {
namespace {

namespace fs = std::filesystem;
using testing::stored_name_cases;

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(StoredNameEncoding, EveryNameOfTheTableTakesItsFormAndComesBack) {
    for (const auto& c : stored_name_cases()) {
        SCOPED_TRACE(c.client.substr(0, 40));
        std::string stored = encode_client_name(c.client);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(decode_stored_name(stored), c.client);
        // Nothing in a stored form reads as the engine's markers or files.
        EXPECT_EQ(stored.find("-FP"), std::string::npos);
        EXPECT_FALSE(ends_with(stored, "deleted"));
        EXPECT_FALSE(ends_with(stored, ".cdp"));
        EXPECT_FALSE(stored.starts_with(".fpsrv-"));
        EXPECT_FALSE(is_engine_file_name(stored));
        EXPECT_TRUE(is_current_copy_name(stored));
        // Escaping happens exactly when needs_stored_name_escape says so, and an unescaped name is
        // stored unchanged.
        EXPECT_EQ(stored == c.client, !needs_stored_name_escape(c.client));
        EXPECT_EQ(stored.starts_with("~~"), needs_stored_name_escape(c.client));
        // Versions and deletion records of it belong to it and to nothing else.
        EXPECT_EQ(stored_base_of(version_name(stored, 1600000000)), stored);
        EXPECT_EQ(client_name_of(deletion_record_name(stored, 1600000001)), c.client);
        EXPECT_TRUE(is_version_name(version_name(stored, 7)));
        EXPECT_TRUE(is_deletion_record(deletion_record_name(stored, 7)));
        EXPECT_FALSE(is_version_name(deletion_record_name(stored, 7)));
    }
}

TEST(StoredNameEncoding, MalformedEscapedFormsStayAsTheyAre) {
    // Each decodes to a name that does not re-encode to the same text. "~~abc" gives "abc", which
    // needs no escape. "~~~41" gives "A". "~~~7e" has lower-case digits. "~~" gives "", whose form
    // is "".
    for (const char* stored : {"~~", "~~abc", "~~~7", "~~a~zz", "~~~46", "~~~7e", "~~x~", "~~~41",
                               "~Lshort", "~plain", "~~a-~46P~", "~~~7E~"}) {
        EXPECT_EQ(decode_stored_name(stored), stored);
    }
    // Only the forms the encoder makes are read back.
    EXPECT_EQ(decode_stored_name("~~colb-~46P1"), "colb-FP1");
    // The unescaped "-FP5" decodes to "colb-FP1-FP5", whose own form escapes both F's, so the text
    // stays as it is.
    EXPECT_EQ(decode_stored_name("~~colb-~46P1-FP5"), "~~colb-~46P1-FP5");
}

TEST(StoredNameEncoding, PathsEncodeEveryComponent) {
    EXPECT_EQ(encode_client_path("/home/a-FPb/x.cdp"), "/home/~~a-~46Pb/~~x.cd~70");
    EXPECT_EQ(encode_client_path("/"), "/");
    EXPECT_EQ(encode_client_path("rel/~x/"), "rel/~~~7Ex/");
    struct Case {
        const char* client;
        const char* stored;
    } cases[] = {
        {"/home/u/colb-FP1600000000", "/pool/home/u/~~colb-~46P1600000000"},
        {"/home/old-FP1/.fpsrv-pool", "/pool/home/~~old-~46P1/~~.fpsrv-pool"},
        {"/home/u/plain.txt", "/pool/home/u/plain.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pool_path("/pool", c.client), c.stored);
        EXPECT_EQ(client_path_of("/pool", c.stored), c.client);
    }
    // The trailing "-FP5" is read as a version marker, and only the base before it is decoded.
    EXPECT_EQ(client_path_of("/pool", "/pool/home/u/~~colb-~46P1600000000-FP5"),
              "/home/u/colb-FP1600000000-FP5");
}

TEST(LongNameForm, LongStoredNamesTakeAShortSuffixPreservingFormOnDisk) {
    auto cases = stored_name_cases();
    // 150 bytes fall inside a two-byte character here.
    cases.push_back({"", "a"});
    for (int i = 0; i < 120; ++i) cases.back().stored += "\xc3\xa9";
    std::set<std::string> disk_names;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.substr(0, 40));
        std::string disk = disk_name_of(c.stored);
        disk_names.insert(disk);
        // 18446744073709551615 is the largest 64-bit unsigned value, the longest seconds field.
        // 225 + "-FP" (3) + 20 digits + "deleted" (7) = 255, the name limit.
        for (std::string suffix : {"-FP1600000000", "-FP18446744073709551615deleted"}) {
            EXPECT_EQ(disk_name_of(c.stored + suffix), disk + suffix);
            EXPECT_LE((disk + suffix).size(), 255u);
        }
        if (c.stored.size() <= longest_direct_base) {
            EXPECT_EQ(disk, c.stored);
            continue;
        }
        EXPECT_TRUE(disk.starts_with("~L"));
        // "~L", up to 150 bytes of prefix, one separator byte and 16 more bytes. The substr below
        // drops the first 2 and the last 17 bytes to get the prefix back.
        EXPECT_LE(disk.size(), 2u + 150u + 1u + 16u);
        EXPECT_TRUE(is_utf8(disk));
        EXPECT_EQ(disk.find("-FP"), std::string::npos);
        EXPECT_EQ(decode_stored_name(disk), disk);
        EXPECT_TRUE(c.stored.starts_with(disk.substr(2, disk.size() - 19)));
    }
    // Distinct stored names must give distinct disk names.
    EXPECT_EQ(disk_names.size(), cases.size());
    // The boundary: 225 bytes stay, 226 take the short form.
    EXPECT_EQ(disk_name_of(std::string(225, 'a')), std::string(225, 'a'));
    EXPECT_TRUE(disk_name_of(std::string(226, 'a')).starts_with("~L"));
}

class LongNameFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("long_names_" + temporary_name());
        fs::create_directories(root_ / "pool");
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string pool() const { return (root_ / "pool").string(); }
    fs::path root_;
};

// The 230-byte folder and the 252-byte stored file name ("~~colb-~46P1" plus 240) both exceed 225,
// so both take the short form.
TEST_F(LongNameFiles, NameFilesGiveTheWireNameBackAndAreNeverReplaced) {
    const std::string folder_name(230, 'f');
    const std::string file_name = "colb-FP1" + std::string(240, 'n');
    const std::string client = "/" + folder_name + "/" + file_name;
    std::string disk = pool_path(pool(), client);
    fs::create_directories(fs::path(disk).parent_path());
    std::string error;
    ASSERT_TRUE(record_long_names(pool(), client, error)) << error;
    ASSERT_TRUE(record_long_names(pool(), client, error)) << error;  // once is enough
    std::ofstream(disk) << "x";
    std::ofstream(disk + "-FP5") << "v";
    struct timespec old_time[2] = {{5, 0}, {5, 0}};
    ::utimensat(AT_FDCWD, (disk + "-FP5").c_str(), old_time, 0);

    std::string folder = fs::path(disk).parent_path().string();
    std::string disk_base = fs::path(disk).filename().string();
    EXPECT_EQ(wire_name_in(folder, disk_base), encode_client_name(file_name));
    EXPECT_EQ(wire_name_in(folder, disk_base + "-FP5"), encode_client_name(file_name) + "-FP5");
    EXPECT_EQ(client_path_of(pool(), disk), client);
    EXPECT_EQ(client_path_of(pool(), disk + "-FP5"), client + "-FP5");
    // Commands name the wire path; the engine finds the disk path.
    EXPECT_EQ(disk_path_below(pool(), pool() + encode_client_path(client)), disk);
    // Name files are the engine's own: never listed, never counted.
    std::size_t name_files = 0;
    for (const auto& e : fs::directory_iterator(folder))
        name_files += is_engine_file_name(e.path().filename().string());
    // The folder holds the short-form file, its version and a single name file.
    EXPECT_EQ(name_files, 1u);
    auto listed = list_pool_folder(folder);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, encode_client_name(file_name));
    EXPECT_EQ(listed[1].name, encode_client_name(file_name) + "-FP5");
    EXPECT_EQ(measure_pool(pool()).files, 2);

    // A name file that holds another name is a collision: refused, left as it was.
    std::string other = "/" + folder_name + "/other" + std::string(240, 'o');
    std::string other_disk = fs::path(pool_path(pool(), other)).filename().string();
    fs::path other_name_file =
        fs::path(folder) / (".fpsrv-name-" + other_disk.substr(other_disk.size() - 16));
    std::ofstream(other_name_file) << "someone else";
    EXPECT_FALSE(record_long_names(pool(), other, error));
    EXPECT_NE(error.find("same short form"), std::string::npos) << error;
    std::ifstream in(other_name_file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else");
    // Without its own name file a short form is listed as it is on disk.
    EXPECT_EQ(wire_name_in(folder, other_disk), other_disk);
}

}  // namespace
}  // namespace backupengine
