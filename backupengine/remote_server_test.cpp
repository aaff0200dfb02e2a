// The remote pool in a folder and on servers (sftp, WebDAV, S3, encrypted sftp and S3)
// behaves the same for the commands the agent sends: one table of cases run against each kind.
#include <gtest/gtest.h>

#include <memory>

#include "backupengine/engine_fixture.h"
#include "backupengine/remote_server_fixture.h"

namespace backupengine::testing {
namespace {

// One row of the table that RemotePool runs. `name` only labels the instantiation, while
// `protocol` and `encrypted` decide what SetUp starts and what use_remote posts.
struct RemoteKind {
    const char* name;
    const char* protocol;  // empty: a folder pool
    bool encrypted;
};

// Filed for the encrypted rows. The test later offers a different phrase and expects it to be
// refused.
const char* const pass_phrase = "correct horse battery";

// SetUp starts a loopback_server only for rows that name a protocol. root() then switches every
// remote path between the server's address and the local folder pool, so one test body runs
// unchanged for all six rows.
class RemotePool : public EngineProcess, public ::testing::WithParamInterface<RemoteKind> {
  protected:
    void SetUp() override {
        EngineProcess::SetUp();
        // `*protocol` is the first character, so the empty string of the folder row reads as false
        // and server_ stays null.
        if (*GetParam().protocol) {
            server_ = std::make_unique<loopback_server>(GetParam().protocol, home_ / "server");
            // start() returns false when the port does not answer within 20 seconds. A fatal
            // assertion in SetUp keeps the test body from running.
            ASSERT_TRUE(server_->start()) << "rclone serve did not start";
        }
    }
    void TearDown() override {
        // The engine stops before the server's destructor kills its process with SIGKILL.
        EngineProcess::TearDown();
        server_.reset();
    }

    std::string root() const { return server_ ? server_->address() : remote_pool_.string(); }

    // The credentials are filed under host(), which is the address or, for s3, the bucket name.
    // For encrypted rows the encryption setting and pass phrase follow. The remote action is
    // enabled only after all of these, with root() plus a trailing "/". Every post must answer
    // empty.
    void use_remote(const std::string& password) {
        if (server_) {
            ASSERT_EQ(post("<passwordfile idstr=\"" + server_->host() + "\" username=\"" +
                           server_->user() + "\" password=\"" + password + "\"/>"),
                      "");
            if (GetParam().encrypted) {
                ASSERT_EQ(post("<config-set EncryptionMethod=\"1\"/>"), "");
                ASSERT_EQ(post("<passwordfile idstr=\"replication_ann\" password=\"" +
                               std::string(pass_phrase) + "\"/>"),
                          "");
            }
            ASSERT_EQ(post("<action name=\"Group1Remote\" enabled=\"1\" replicate.dst=\"" + root() +
                           "/\"/>"),
                      "");
        } else {
            enable_remote();
        }
    }

    std::string remote(const fs::path& client) const { return root() + client.string(); }

    std::vector<std::string> listing(const fs::path& folder) {
        // Keeps the "file" elements of the dir reply in the order the engine lists them.
        return elements(post("<dir directory=\"" + remote(folder) + "\"/>"), "file");
    }

    // name, kind, mtime and size of each listed entry, one text each.
    std::vector<std::string> rows(const fs::path& folder) {
        std::vector<std::string> shown;
        for (const auto& file : listing(folder)) {
            std::string name = attribute(file, "filename");
            std::string kind = attribute(file, "kind");
            // A file row reads e.g. "Alpha.doc file 1000 41", while a folder row stops after its
            // kind, as "Subfolder-X dir".
            shown.push_back(name + " " + kind +
                            (kind == "file"
                                 ? " " + attribute(file, "mtime") + " " + attribute(file, "size")
                                 : ""));
        }
        return shown;
    }

    // Null for the folder row.
    std::unique_ptr<loopback_server> server_;
};

TEST_P(RemotePool, HistoryListsRestoresAndPurgesAsInAFolderPool) {
    const std::string first = "first content of Alpha, kept as a version";
    const std::string second = "second content of Alpha, the current copy!";
    const std::string bravo = "content of Bravo, deleted later";
    const std::string charlie = "content of Charlie in Subfolder-X";
    write_file(data_ / "Alpha.doc", first, 1000);
    start_engine();
    protect(data_);
    // The folder row passes an empty password, which use_remote uses only with a server.
    use_remote(server_ ? server_->password() : "");
    post("<status/>");  // measures the pool before its first copy
    // First only Alpha's current copy is expected, with mtime 1000 and the 41 bytes of `first`.
    ASSERT_TRUE(eventually(
        [&] {
            return rows(data_) ==
                   std::vector<std::string>{"Alpha.doc file 1000 " + std::to_string(first.size())};
        },
        60s))
        << post("<status/>");
    // The space the remote pool takes follows its copies within seconds (a server is
    // measured at most every 30 seconds otherwise).
    EXPECT_TRUE(eventually(
        [&] {
            // Compared as text with the byte count of the one stored copy, "41".
            return attribute(post("<status/>"), "ServerPoolActive") == std::to_string(first.size());
        },
        15s))
        << post("<status/>");
    write_file(data_ / "Alpha.doc", second, 2000);
    write_file(data_ / "Bravo.doc", bravo, 1500);
    write_file(data_ / "Subfolder-X" / "Charlie.doc", charlie, 1200);
    // Four rows: the new Alpha, Alpha's old version, Bravo and the folder.
    ASSERT_TRUE(eventually([&] { return rows(data_).size() == 4; }, 60s)) << post("<status/>");
    fs::remove(data_ / "Bravo.doc");
    // Deleting Bravo adds a deleted marker, making five rows. nothing_pending makes sure no copy
    // is still under way before the exact rows are read.
    ASSERT_TRUE(eventually([&] { return rows(data_).size() == 5 && nothing_pending(); }, 60s))
        << post("<status/>");

    auto shown = rows(data_);
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0], "Alpha.doc file 2000 " + std::to_string(second.size()));
    // The old version is listed under its old mtime as an "-FP1000" suffix, right after the
    // current name.
    EXPECT_EQ(shown[1], "Alpha.doc-FP1000 file 1000 " + std::to_string(first.size()));
    // The marker's suffix is not known in advance, so a wildcard shape is matched.
    EXPECT_TRUE(has_shape(shown[2], "Bravo.doc-FP*deleted deleted")) << shown[2];
    EXPECT_EQ(shown[3], "Bravo.doc-FP1500 file 1500 " + std::to_string(bravo.size()));
    EXPECT_EQ(shown[4], "Subfolder-X dir");

    // Restores: any listed name, to a file or into a folder, byte for byte and mtime.
    struct Restore {
        std::string listed;
        std::string content;
        time_t mtime;
    };
    // Subfolder-X is restored as a folder, so the file checked is Charlie.doc inside it.
    const Restore restores[] = {
        {"Alpha.doc", second, 2000},
        {"Alpha.doc-FP1000", first, 1000},
        {"Bravo.doc-FP1500", bravo, 1500},
        {"Subfolder-X", charlie, 1200},
    };
    fs::path restored = home_ / "restored";
    for (const auto& c : restores) {
        SCOPED_TRACE(c.listed);
        fs::path to = restored / c.listed;
        // Priority 9 equals restore_priority in replication_log.h.
        EXPECT_EQ(post("<replicate vfs=\"copy\" src=\"" + remote(data_ / c.listed) + "\" dst=\"" +
                       to.string() + "\" priority=\"9\"/>"),
                  "");
        fs::path file = c.listed == "Subfolder-X" ? to / "Charlie.doc" : to;
        EXPECT_EQ(read_file(file), c.content);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The restored file must carry the mtime of the listed version, not the time of the
        // restore.
        EXPECT_EQ(info.st_mtime, c.mtime);
    }
    // Copying a name that was never stored must answer with an error element carrying this result
    // code.
    EXPECT_EQ(
        attribute(elements(post("<replicate vfs=\"copy\" src=\"" + remote(data_ / "Nothing.doc") +
                                "\" dst=\"" + (restored / "x").string() + "\"/>"),
                           "error")
                      .at(0),
                  "result"),
        "5104");

    // Purges: exactly the item named.
    EXPECT_EQ(post("<purge-file filename=\"" + remote(data_ / "Alpha.doc-FP1000") + "\"/>"), "");
    // Purging the folder takes Charlie with it. This leaves Alpha, Bravo's marker and Bravo's
    // version, of which the first two are checked.
    EXPECT_EQ(post("<purge-file filename=\"" + remote(data_ / "Subfolder-X") + "\"/>"), "");
    shown = rows(data_);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "Alpha.doc file 2000 " + std::to_string(second.size()));
    EXPECT_TRUE(has_shape(shown[1], "Bravo.doc-FP*deleted deleted")) << shown[1];

    // Folder rows stop here; the rest reads the server's own folder.
    if (!server_) return;
    // On the server: never a temporary under a stored name; encrypted, not one byte
    // of a protected name or content in plain.
    auto files = server_->stored_files();
    ASSERT_FALSE(files.empty());
    for (const auto& [path, content] : files) {
        // Temporary uploads carry ".fpsrv-tmp-" in their names, and none may remain under the
        // pool.
        EXPECT_EQ(path.find(".fpsrv-tmp-"), std::string::npos) << path;
        if (!GetParam().encrypted) continue;
        // "content of" occurs in all three contents, so it also catches the first version of
        // Alpha.
        for (const std::string& secret :
             {std::string("Alpha"), std::string("Bravo"), std::string("Subfolder-X"),
              std::string("Charlie"), second, bravo, std::string("content of")}) {
            EXPECT_EQ(path.find(secret), std::string::npos) << path;
            EXPECT_EQ(content.find(secret), std::string::npos) << path;
        }
    }
    // Once the pool has a pass phrase, a different one must be refused with a single error, and
    // test-target must still pass with the first.
    if (GetParam().encrypted) {
        // The pool keeps the pass phrase it was made with.
        std::string refused =
            post("<passwordfile idstr=\"replication_ann\" password=\"another phrase\"/>");
        ASSERT_EQ(elements(refused, "error").size(), 1u) << refused << post("<status/>");
        EXPECT_NE(attribute(refused, "msg").find("another pass phrase"), std::string::npos)
            << refused;
        // The pass phrase it was made with is still the one used.
        std::string test = post("<test-target/>");
        EXPECT_TRUE(elements(test, "error").empty()) << test;
        EXPECT_EQ(elements(test, "test-target").size(), 1u) << test;
    } else {
        // Unencrypted, the current Alpha lies under the client path without its leading "/", e.g.
        // "t/data/Alpha.doc-FP2000", holding the plain text.
        EXPECT_EQ(files[(fs::relative(data_, "/") / "Alpha.doc-FP2000").string()], second);
    }
}

// The name lambda turns each row into a suffix such as ".../sftp".
INSTANTIATE_TEST_SUITE_P(Kinds, RemotePool,
                         ::testing::Values(RemoteKind{"folder", "", false},
                                           RemoteKind{"sftp", "sftp", false},
                                           RemoteKind{"webdav", "webdav", false},
                                           RemoteKind{"s3", "s3", false},
                                           RemoteKind{"encrypted_sftp", "sftp", true},
                                           RemoteKind{"encrypted_s3", "s3", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// These tests make server_ themselves, so there is no SetUp. TearDown again stops the engine
// before the server.
class RemoteServer : public EngineProcess {
  protected:
    void TearDown() override {
        EngineProcess::TearDown();
        server_.reset();
    }
    // Like use_remote without encryption, and server_ must already be set.
    void use(const std::string& password) {
        ASSERT_EQ(post("<passwordfile idstr=\"" + server_->host() + "\" username=\"" +
                       server_->user() + "\" password=\"" + password + "\"/>"),
                  "");
        ASSERT_EQ(post("<action name=\"Group1Remote\" enabled=\"1\" replicate.dst=\"" +
                       server_->address() + "/\"/>"),
                  "");
    }
    std::unique_ptr<loopback_server> server_;
};

TEST_F(RemoteServer, TestTargetNamesTheStepThatFailedAndNeverThePassword) {
    server_ = std::make_unique<loopback_server>("sftp", home_ / "server");
    ASSERT_TRUE(server_->start());
    start_engine();
    use("wrong-Password-1");
    std::string reply = post("<test-target/>");
    ASSERT_EQ(elements(reply, "error").size(), 1u) << reply;
    EXPECT_EQ(attribute(reply, "result"), "5110");
    // rfind(x, 0) == 0 is a prefix test: the message must start with the failed step.
    EXPECT_EQ(attribute(reply, "msg").rfind("credentials: ", 0), 0u) << reply;
    EXPECT_EQ(reply.find("wrong-Password-1"), std::string::npos) << reply;

    use(server_->password());
    EXPECT_EQ(attribute(post("<test-target/>"), "target"), server_->address());
    // A working target leaves a ".fpsrv-pool" file at the pool's root.
    EXPECT_EQ(server_->stored_files().count(".fpsrv-pool"), 1u);
    server_->stop();
    // After stop() the port refuses connections, so the reach step fails.
    reply = post("<test-target/>");
    EXPECT_EQ(attribute(reply, "msg").rfind("reach: cannot reach " + server_->address(), 0), 0u)
        << reply;
    EXPECT_NE(reply.find("connection refused"), std::string::npos) << reply;
    EXPECT_EQ(reply.find(server_->password()), std::string::npos) << reply;
}

// Every kind of server: each fails in its own words when it goes away mid-transfer.
class ServerGoneMidCopy : public RemoteServer,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(ServerGoneMidCopy, CopiesStayPendingAndResumeWhenItIsBackWithNothingMissing) {
    server_ = std::make_unique<loopback_server>(GetParam(), home_ / "server");
    ASSERT_TRUE(server_->start());
    std::vector<std::string> contents;
    // 40 files of 256 KiB make 10 MiB, which at 2048 kB/s takes at least about 5 seconds. Seeding
    // by index makes each content different.
    for (int i = 0; i < 40; ++i) {
        contents.push_back(random_bytes(256 * 1024, static_cast<unsigned>(i)));
        write_file(data_ / ("file" + std::to_string(i)), contents.back(), 1000 + i);
    }
    start_engine();
    protect(data_);
    // Slow enough that the server goes away with copies under way.
    ASSERT_EQ(post("<ReplicationThread priority=\"3\" throttle.kbs=\"2048\"/>"), "");
    use(server_->password());
    fs::path stored_folder = fs::relative(data_, "/");
    // Waits until the first or second file is stored, so copies are running when the server is
    // killed.
    ASSERT_TRUE(eventually(
        [&] {
            auto stored = server_->stored_files();
            return stored.count(stored_folder / "file0-FP1000") ||
                   stored.count(stored_folder / "file1-FP1001");
        },
        60s));
    server_->stop();
    ASSERT_TRUE(eventually(
        [&] {
            std::string status = post("<status/>");
            return attribute(status, "RemoteStatus") == "Unreachable";
        },
        60s))
        << post("<status/>");
    std::string status = post("<status/>");
    // Any value but "0" shows that copies were left waiting.
    EXPECT_NE(attribute(status, "RemotePending"), "0");
    // (The location's own percent escapes do not survive the reply's escaping.)
    EXPECT_EQ(attribute(status, "RemoteProblem")
                  .rfind("Remote: cannot reach " + std::string(GetParam()) + "://", 0),
              0u)
        << status;
    EXPECT_EQ(status.find(server_->password()), std::string::npos);

    // The port and root were fixed in the constructor, so the restarted server answers at the
    // address the engine already holds.
    ASSERT_TRUE(server_->start());
    ASSERT_TRUE(eventually([&] { return nothing_pending(); }, 120s)) << post("<status/>");
    EXPECT_EQ(attribute(post("<status/>"), "RemoteStatus"), "Idle");
    auto stored = server_->stored_files();
    // Each file must be complete under "fileN-FP<1000+N>", e.g. file7 under "file7-FP1007".
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(stored[stored_folder / ("file" + std::to_string(i) + "-FP" +
                                          std::to_string(1000 + i))],
                  contents[i])
            << i;
    // No interrupted upload may be left under a temporary name.
    for (const auto& [path, content] : stored)
        EXPECT_EQ(path.find(".fpsrv-tmp-"), std::string::npos) << path;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ServerGoneMidCopy, ::testing::Values("sftp", "webdav", "s3"),
                         [](const auto& info) { return std::string(info.param); });


// The pid of the engine's `rclone rcd` child (0 when none runs).
pid_t rclone_child_of(pid_t engine) {
    // /proc/<pid>/stat reads "pid (comm) state ppid ...". The last ')' ends the name even when the
    // name holds spaces or parentheses.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string pid = entry.path().filename().string();
        // Skips entries such as "self" that are not process ids.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = read_file(entry.path() / "stat");
        std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos || stat.find("(rclone)") == std::string::npos) continue;
        int parent = 0;
        char state = 0;
        // A zombie is skipped, so a killed child that has not yet been reaped does not count.
        if (std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &parent) == 2 &&
            parent == engine && state != 'Z')
            return static_cast<pid_t>(std::stoi(pid));
    }
    return 0;
}

TEST_F(RemoteServer, RcloneIsStartedAgainWhenItDiesAndEndsWithTheEngine) {
    server_ = std::make_unique<loopback_server>("sftp", home_ / "server");
    ASSERT_TRUE(server_->start());
    write_file(data_ / "first.doc", "first", 1000);
    start_engine();
    protect(data_);
    use(server_->password());
    fs::path stored_folder = fs::relative(data_, "/");
    // Reads a fresh copy each time. operator[] gives empty text for a file not yet stored.
    auto stored = [&](const char* name) { return server_->stored_files()[stored_folder / name]; };
    ASSERT_TRUE(eventually([&] { return stored("first.doc-FP1000") == "first"; }, 60s));
    pid_t rcd = rclone_child_of(pid_);
    ASSERT_GT(rcd, 0);

    ::kill(rcd, SIGKILL);
    write_file(data_ / "second.doc", "second", 2000);
    ASSERT_TRUE(
        eventually([&] { return stored("second.doc-FP2000") == "second"; }, 60s))
        << post("<status/>");
    pid_t again = rclone_child_of(pid_);
    ASSERT_GT(again, 0);
    // The engine must have started a new rclone process.
    EXPECT_NE(again, rcd);

    kill_engine();
    // Once the process has ended, its /proc entry and "exe" link go away.
    EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(again) + "/exe"); }));
}

}  // namespace
}  // namespace backupengine::testing
