// The remote members end to end against a folder pool and pools on real servers on
// loopback (sftp, WebDAV, S3, encrypted sftp): the same calls give the same results.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/testing/files_engine_fixture.h"
#include "backupengine/remote_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using backupengine::testing::eventually;
using backupengine::testing::loopback_server;
using backupengine::testing::read_file;
using backupengine::testing::write_file;
using platform::process::testing::ProgramOutcome;
using namespace std::chrono_literals;

// One parameterised run: the test name, the loopback server protocol, and whether the pool is
// encrypted with a pass phrase.
struct RemoteKind {
    const char* name;
    const char* protocol;  // empty: a folder pool
    bool encrypted;
};

class AgentRemotePools : public agent_testing::AgentFilesEngineTest,
                         public ::testing::WithParamInterface<RemoteKind> {
  protected:
    // `*protocol` tests the first character, so only the folder kind, with its empty protocol,
    // runs without a server and leaves `server_` null.
    void SetUp() override {
        AgentFilesEngineTest::SetUp();
        if (*GetParam().protocol) {
            server_ = std::make_unique<loopback_server>(GetParam().protocol, home_ / "server");
            ASSERT_TRUE(server_->start());
        }
    }
    // The server is released only after the base fixture has torn down.
    void TearDown() override {
        AgentFilesEngineTest::TearDown();
        server_.reset();
    }

    // Every call after the object was given the location and its credentials.
    ProgramOutcome with_location(const std::vector<std::string>& calls,
                                 const std::string& password = "") {
        // Builds one argument list in which "--" separates the calls. It holds the server's user
        // and password (or `password` when one is given), then the encryption login and pass
        // phrase for encrypted kinds, then the location named "Daily" on the server or on the
        // folder pool, and last the caller's calls. The folder kind sends no credentials.
        std::vector<std::string> all;
        if (server_) {
            all = {
                "CredentialSupport.Username=" + server_->user(), "--",
                "CredentialSupport.Password=" + (password.empty() ? server_->password() : password),
                "--"};
            if (GetParam().encrypted)
                all.insert(all.end(), {"CredentialSupport.UserLoginName=ann", "--",
                                       "EncryptedPassword=correct horse", "--"});
        }
        all.insert(all.end(),
                   {"Configuration.SetRemoteBackupLocation",
                    server_ ? server_->address() : remote_pool_.string(), "Daily", "--"});
        all.insert(all.end(), calls.begin(), calls.end());
        return agent(all);
    }

    std::string remote_listing() {
        ProgramOutcome r = with_location({"GetRemoteDirectoryListingString", data_.string()});
        // A failed listing returns the error text, so the failure shows in assertion messages
        // instead of an empty listing.
        return r.exit_code == 0 ? r.out : "failed: " + r.err;
    }

    std::unique_ptr<loopback_server> server_;
};

TEST_P(AgentRemotePools, ListingsRestoresAndPurgesAsWithAFolderPool) {
    // Fixed modification times make the expected listing entries exact.
    const time_t t0 = 1'700'000'000;
    const fs::path a = data_ / "a.txt";
    write_file(a, "one", t0);
    write_file(data_ / "b.txt", "bee", t0);
    std::vector<std::string> first = {"AddToBackupList", data_.string()};
    // Encryption is switched on earlier in the same argument list than the first AddToBackupList.
    if (GetParam().encrypted)
        first = {"EnableEncryption", "1", "--", "AddToBackupList", data_.string()};
    ProgramOutcome r = with_location(first);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string current_one = "\"a.txt\",1,0,3," + std::to_string(t0) + ":";
    // The listing is polled for up to 60 seconds until the first copy of a.txt appears in it.
    ASSERT_TRUE(
        eventually([&] { return remote_listing().find(current_one) != std::string::npos; }, 60s))
        << remote_listing();
    write_file(a, "two", t0 + 10);
    fs::remove(data_ / "b.txt");
    const std::string current_two = "\"a.txt\",1,0,3," + std::to_string(t0 + 10) + ":";
    const std::string older_one = "\"*\",1,-1,3," + std::to_string(t0) + ":";
    const std::string deleted_b = "\"b.txt\",-1,1,0,0:";
    ASSERT_TRUE(eventually(
        [&] {
            std::string listing = remote_listing();
            // Joining the two entries requires the older version to be listed directly after the
            // current one. The removed b.txt must show up as an entry of its own.
            return listing.find(current_two + older_one) != std::string::npos &&
                   listing.find(deleted_b) != std::string::npos;
        },
        60s))
        << remote_listing();

    const fs::path restored = home_ / "restored";
    fs::create_directories(restored);
    struct Case {
        std::vector<std::string> call;
        std::function<bool()> done;
    };
    // The cases run in order and depend on it. Version -1 must still hold "one" when it is
    // restored, before the purge removes that version. Version 0 is the newest copy. The deleted
    // b.txt is restored into the same folder. TestBackendServer is checked by its exit code alone.
    const Case cases[] = {
        {{"RestoreRemoteFileVersion", a.string(), (restored / "older.txt").string(), "-1"},
         [&] { return read_file(restored / "older.txt") == "one"; }},
        {{"RestoreRemoteFileVersion", a.string(), (restored / "newest.txt").string(), "0"},
         [&] { return read_file(restored / "newest.txt") == "two"; }},
        {{"RestoreDeletedFiles", data_.string(), restored.string()},
         [&] { return read_file(restored / "b.txt") == "bee"; }},
        {{"PurgeRemoteFileVersion", a.string(), "-1"},
         [&] {
             std::string listing = remote_listing();
             return listing.find(older_one) == std::string::npos &&
                    listing.find(current_two) != std::string::npos;
         }},
        {{"TestBackendServer"}, [] { return true; }},
    };
    for (const auto& c : cases) {
        // Failures carry the name of the call that caused them.
        SCOPED_TRACE(c.call.front());
        r = with_location(c.call);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Each effect is polled too, and a failure prints the current listing.
        EXPECT_TRUE(eventually(c.done)) << remote_listing();
    }
}

// Five kinds run the same test. encrypted_sftp reuses the sftp protocol, and the name lambda turns
// each kind's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Kinds, AgentRemotePools,
                         ::testing::Values(RemoteKind{"folder", "", false},
                                           RemoteKind{"sftp", "sftp", false},
                                           RemoteKind{"webdav", "webdav", false},
                                           RemoteKind{"s3", "s3", false},
                                           RemoteKind{"encrypted_sftp", "sftp", true}),
                         [](const auto& info) { return std::string(info.param.name); });

using AgentServerRefusals = agent_testing::AgentFilesEngineTest;

TEST_F(AgentServerRefusals, ReachTheCallerInPlainWords) {
    loopback_server server("sftp", home_ / "server");
    ASSERT_TRUE(server.start());
    // Each call sends the server's user with the given password and sets the location. Encryption
    // settings are added only where a call lists them.
    auto call = [&](const std::string& password, std::vector<std::string> calls) {
        std::vector<std::string> all = {"CredentialSupport.Username=" + server.user(),
                                        "--",
                                        "CredentialSupport.Password=" + password,
                                        "--",
                                        "Configuration.SetRemoteBackupLocation",
                                        server.address(),
                                        "Daily",
                                        "--"};
        all.insert(all.end(), calls.begin(), calls.end());
        return agent(all);
    };
    ProgramOutcome r = call("not-the-Password", {"TestBackendServer"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("credentials: the server refused the user name or password"),
              std::string::npos)
        << r.err;
    // The refused password must not be echoed in the error text.
    EXPECT_EQ(r.err.find("not-the-Password"), std::string::npos) << r.err;

    // An encrypted pool that holds copies keeps the pass phrase it was made with.
    write_file(data_ / "kept.txt", "kept", 1'700'000'000);
    r = call(server.password(),
             {"CredentialSupport.UserLoginName=ann", "--", "EncryptedPassword=first phrase", "--",
              "EnableEncryption", "1", "--", "TestBackendServer", "--", "AddToBackupList",
              data_.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Waits until the listing shows kept.txt, so the pool holds a copy made with the first phrase.
    ASSERT_TRUE(eventually(
        [&] {
            ProgramOutcome listing =
                call(server.password(), {"GetRemoteDirectoryListingString", data_.string()});
            return listing.out.find("\"kept.txt\"") != std::string::npos;
        },
        60s));
    // A different pass phrase for the same login is refused once copies exist.
    r = call(server.password(), {"set_passwordfile_for_encryption", "ann", "second phrase"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("encrypted with another pass phrase"), std::string::npos) << r.err;

    // With the server stopped, the error names the unreachable address instead of the credentials.
    server.stop();
    r = call(server.password(), {"TestBackendServer"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("reach: cannot reach " + server.address()), std::string::npos) << r.err;
}

}  // namespace
