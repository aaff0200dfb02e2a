// Names that hold what the engine's replies escape, and deleted files, end to end: the
// agent (through autocall) drives the engine stand-in over real folders and pools.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "agent/testing/files_engine_fixture.h"
#include "backupengine/reply_element.h"
#include "platform/text/text.h"

namespace {

namespace fs = std::filesystem;
using agent_testing::AgentFilesEngineTest;
using backupengine::testing::attribute;
using backupengine::testing::elements;
using backupengine::testing::eventually;
using backupengine::testing::read_file;
using backupengine::testing::write_file;
using platform::process::testing::ProgramOutcome;

// A name as a listing row writes it: "%", '"' and ":" as %25, %22 and %3A.
std::string row_name(const std::string& name) {
    std::string row;
    for (char c : name) {
        if (c == '%') {
            row += "%25";
        } else if (c == '"') {
            row += "%22";
        } else if (c == ':') {
            row += "%3A";
        } else {
            row += c;
        }
    }
    return row;
}

std::string join(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? separator : "") + items[i];
    return text;
}

class AgentNamesEngineTest : public AgentFilesEngineTest {
  protected:
    // The backup list as the engine keeps it, its escapes undone.
    std::string engine_backup_list() {
        for (const std::string& rule : elements(post("<get-database/>"), "rule"))
            if (attribute(rule, "name") == "Group1")
                return backupengine::decode_engine_escapes(attribute(rule, "meta.data"));
        return "<no rule Group1>";
    }

    // Whether the remote pool holds a deletion record of the client file.
    bool has_deletion_record(const fs::path& client) {
        const fs::path stored_file = stored(remote_pool_, client);
        const std::string base = stored_file.filename().string() + "-FP";
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(stored_file.parent_path(), error)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(base) && name.ends_with("deleted")) return true;
        }
        return false;
    }
};

// Every name a file system can hold goes the whole road under its own name: protected
// as an item of the backup list, listed once, given its status, restored byte for byte
// from both pools, removed from the list and purged. The folder holding them has a
// hostile name too.
TEST_F(AgentNamesEngineTest, HostileNamesAreProtectedListedRestoredRemovedAndPurged) {
    const std::vector<std::string> names = {
        "a<b>c",
        "q\"uote",
        "pct%3D",
        "pct=",
        "100%",
        "tab\there",
        "new\nline",
        "~~x",
        "colb-FP1600000000",
        "\xc3\xa9t\xc3\xa9",  // été
        "\xc3\x83\xc2\xa9t",  // Ã©t, which a decoding of UTF-8 pairs would take for ét
        "x:y%22",
    };
    const fs::path folder = data_ / "eq=dir";
    const time_t t0 = 1'600'000'000;
    const auto content = [&](std::size_t i) {
        return "content " + std::to_string(i) + " " + names[i];
    };
    for (std::size_t i = 0; i < names.size(); ++i)
        write_file(folder / names[i], content(i), t0 + static_cast<time_t>(i));

    std::vector<std::string> calls = {"Configuration.SetRemoteBackupLocation",
                                      remote_pool_.string(),
                                      "Daily",
                                      "--",
                                      "AddToBackupList",
                                      folder.string()};
    std::vector<std::string> items = {folder.string()};
    for (const auto& name : names) {
        calls.insert(calls.end(), {"--", "AddToBackupList", (folder / name).string()});
        items.push_back((folder / name).string());
    }
    calls.insert(calls.end(), {"--", "Configuration.BackupList"});
    ProgramOutcome r = agent(calls);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, join(items, "|") + "\n");
    EXPECT_EQ(engine_backup_list(), join(items, "|"));
    ASSERT_TRUE(eventually([&] {
        for (const auto& name : names)
            if (!fs::exists(stored(local_pool_, folder / name)) ||
                !fs::exists(stored(remote_pool_, folder / name)))
                return false;
        return nothing_pending();
    }));

    // One row per file, under its own name, in the order of the names.
    std::map<std::u16string, std::size_t> ordered;
    for (std::size_t i = 0; i < names.size(); ++i)
        ordered[platform::text::utf8_to_utf16(names[i])] = i;
    std::string local_rows, remote_rows;
    for (const auto& [key, i] : ordered) {
        const std::string size = std::to_string(content(i).size());
        const std::string mtime = std::to_string(t0 + static_cast<time_t>(i));
        local_rows += "\"" + row_name(names[i]) + "\",L1,L0,L" + size + ",L" + mtime + ":";
        remote_rows += "\"" + row_name(names[i]) + "\",1,0," + size + "," + mtime + ":";
    }
    r = agent_with_pools({"GetLocalDirectoryListingString", folder.string(), "--",
                          "GetRemoteDirectoryListingString", folder.string(), "--",
                          "GetLocalDirectoryListingString", data_.string(), "--",
                          "GetDirectoryStatusLocal", folder.string(), "--",
                          "GetDirectoryStatusRemote", folder.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(local_rows + "\n" + remote_rows + "\n\"eq=dir\",L0,L0,L"))
        << r.out;
    EXPECT_TRUE(r.out.ends_with(":\n1\n1\n")) << r.out;

    const fs::path restored = home_ / "restored";
    for (const char* pool : {"local", "remote", "current"}) fs::create_directories(restored / pool);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string file = (folder / names[i]).string();
        r = agent_with_pools(
            {"GetFileStatusLocal", file, "--", "GetFileStatusRemote", file, "--",
             "RestoreLocalFileVersion", file, (restored / "local" / names[i]).string(), "0", "--",
             "RestoreRemoteFileVersion", file, (restored / "remote" / names[i]).string(), "0", "--",
             "RestoreRemoteFile", file, (restored / "current" / names[i]).string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "2\n2\n");
        for (const char* pool : {"local", "remote", "current"})
            EXPECT_EQ(read_file(restored / pool / names[i]), content(i)) << pool;
    }

    calls = {"RemoveFromBackupList", folder.string()};
    for (const auto& name : names)
        calls.insert(calls.end(), {"--", "RemoveFromBackupList", (folder / name).string()});
    calls.insert(calls.end(), {"--", "Configuration.BackupList"});
    r = agent(calls);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(engine_backup_list(), "");

    calls = {"Configuration.SetRemoteBackupLocation", remote_pool_.string(), "Daily"};
    for (const auto& name : names)
        calls.insert(calls.end(), {"--", "PurgeFile", (folder / name).string(), "0"});
    r = agent(calls);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const fs::path remote_folder = stored(remote_pool_, folder);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(remote_folder))
        left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << join(left, " | ");
    r = agent_with_pools({"PurgeFile", folder.string(), "1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(remote_folder));
    // The local copies stay: purging is for the remote pool only.
    for (const auto& name : names) EXPECT_TRUE(fs::exists(stored(local_pool_, folder / name)));
}

// Restoring the deleted files of a folder restores what is still deleted and replaces
// nothing: a file made again after its deletion keeps its new content, a live file
// keeps its own beside a deleted one whose name only adds ".cdp", and a file in the way
// at the destination is left as it is and counted.
TEST_F(AgentNamesEngineTest, RestoringDeletedFilesReplacesNothing) {
    const time_t t0 = 1'600'000'000;
    write_file(data_ / "remade.txt", "first", t0);
    write_file(data_ / "x", "live x", t0);
    write_file(data_ / "x.cdp", "deleted x.cdp", t0);
    write_file(data_ / "gone.txt", "gone", t0);
    ProgramOutcome r =
        agent({"AddToBackupList", data_.string(), "--", "Configuration.SetRemoteBackupLocation",
               remote_pool_.string(), "Daily"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> all = {"remade.txt", "x", "x.cdp", "gone.txt"};
    const std::vector<std::string> deleted = {"remade.txt", "x.cdp", "gone.txt"};
    ASSERT_TRUE(eventually([&] {
        for (const auto& name : all)
            if (!fs::exists(stored(remote_pool_, data_ / name))) return false;
        return nothing_pending();
    }));
    for (const auto& name : deleted) fs::remove(data_ / name);
    ASSERT_TRUE(eventually([&] {
        for (const auto& name : deleted)
            if (!has_deletion_record(data_ / name)) return false;
        return nothing_pending();
    }));
    // Made again, newer than its deletion record.
    write_file(data_ / "remade.txt", "second", std::time(nullptr) + 60);
    ASSERT_TRUE(eventually([&] {
        return read_file(stored(remote_pool_, data_ / "remade.txt")) == "second" &&
               nothing_pending();
    }));

    const fs::path elsewhere = home_ / "elsewhere";
    write_file(elsewhere / "gone.txt", "keep me");
    r = agent_with_pools({"RestoreDeletedFiles", data_.string(), elsewhere.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("0x80004005: 1 of 2 deleted files could not be restored"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(elsewhere / "gone.txt"), "keep me");
    EXPECT_EQ(read_file(elsewhere / "x.cdp"), "deleted x.cdp");
    EXPECT_FALSE(fs::exists(elsewhere / "remade.txt"));
    EXPECT_FALSE(fs::exists(elsewhere / "x"));

    r = agent_with_pools({"RestoreDeletedFiles", data_.string(), data_.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(data_ / "remade.txt"), "second");
    EXPECT_EQ(read_file(data_ / "x"), "live x");
    EXPECT_EQ(read_file(data_ / "x.cdp"), "deleted x.cdp");
    EXPECT_EQ(read_file(data_ / "gone.txt"), "gone");
}

// The deletion record of a deleted file is listed as its version -1 but holds nothing:
// it is never restored. The newest version of a deleted file is its last real copy.
TEST_F(AgentNamesEngineTest, DeletionRecordIsNeverRestoredAsAVersion) {
    const fs::path file = data_ / "v.txt";
    write_file(file, "last words", 1'600'000'000);
    ProgramOutcome r =
        agent({"AddToBackupList", data_.string(), "--", "Configuration.SetRemoteBackupLocation",
               remote_pool_.string(), "Daily"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(eventually([&] { return fs::exists(stored(remote_pool_, file)); }));
    fs::remove(file);
    ASSERT_TRUE(eventually([&] { return has_deletion_record(file) && nothing_pending(); }));

    const fs::path record = home_ / "record.txt";
    r = agent_with_pools({"RestoreRemoteFileVersion", file.string(), record.string(), "-1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("0x80004005: Version -1 is the record of the file's deletion"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(record));

    for (const char* version : {"0", "1", "-2"}) {
        const fs::path copy = home_ / (std::string("version") + version + ".txt");
        r = agent_with_pools({"RestoreRemoteFileVersion", file.string(), copy.string(), version});
        EXPECT_EQ(r.exit_code, 0) << version << " " << r.err;
        EXPECT_EQ(read_file(copy), "last words") << version;
    }
}

}  // namespace
