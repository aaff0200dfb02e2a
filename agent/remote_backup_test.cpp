// Remote location, credentials, encryption and the scheduled backup through autocall
// against the scripted engine.
#include <gtest/gtest.h>

#include "agent/testing/agent_engine_fixture.h"

namespace {

using agent_testing::database_reply;
using Commands = std::vector<std::string>;

// Fixture with the scripted engine: tests set registry values, script numbered replies, run
// `autocall` steps and read back the commands sent.
class RemoteBackupTest : public agent_testing::agent_engine_test {};

TEST_F(RemoteBackupTest, SetRemoteBackupLocationSendsCredentialsEnablesAndSetsTheDestination) {
    set_user_values({{u"UserID", u"u1"}, {u"Password", u"p1"}, {u"ServerEncryption", u"enc"}});
    // The number picks the request, counted from 0, that gets this reply; unscripted requests get
    // the default reply.
    script({{4, database_reply({R"(<action name="Group1Remote" replicate.dst="/srv/pool/"/>)"})}});
    const auto r = autocall({{"CredentialSupport.UserLoginName=bob"},
                             {"Configuration.SetRemoteBackupLocation",
                              "http://user@backup.example:8080/pools", "Daily"},
                             {"Configuration.BackupName"},
                             {"Configuration.ServerAddress"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Daily\nhttp://user@backup.example:8080/pools\n");
    // The destination first: the engine judges it before anything else changes.
    const Commands expected{
        "<response/>",
        R"(<action name="Group1Remote" replicate.dst="http://user@backup.example:8080/pools/"/>)",
        R"(<passwordfile username="u1" password="p1" idstr="user@backup.example:8080"/>)",
        R"(<passwordfile password="enc" idstr="replication_bob"/>)",
        R"(<action name="Group1Remote" enabled="1"/>)",
        "<get-database/>",
        "<response/>",
        "<response/>"};
    EXPECT_EQ(commands(), expected);
}

// With no Password stored there is no server entry, and with no login name there is no encryption
// entry. The trailing slash of "/srv/remote/" is kept as it is, not doubled.
TEST_F(RemoteBackupTest, SetRemoteBackupLocationWithoutPasswordStillEnablesAndKeepsASlash) {
    set_user_values({{u"UserID", u"u1"}});
    script({});
    const auto r = autocall({{"Configuration.SetRemoteBackupLocation", "/srv/remote/", "N"}});
    // The refresh finds nothing to read in an empty reply, and succeeds.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(
        commands(),
        (Commands{"<response/>", R"(<action name="Group1Remote" replicate.dst="/srv/remote/"/>)",
                  R"(<action name="Group1Remote" enabled="1"/>)", "<get-database/>"}));
}

TEST_F(RemoteBackupTest, SetRemoteBackupLocationWithoutServerAddressChangesAndSendsNothing) {
    script({});
    const auto r = autocall({{"Configuration.SetRemoteBackupLocation", "/srv/a", "A"},
                             {"Configuration.SetRemoteBackupLocation", "", "B"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("error 0x80070057: ", 0), 0u) << r.err;
    const auto after = commands();
    // The first call sends one prompt query, the destination, the switch and the refresh, which
    // makes four; the refused call adds only the fifth.
    ASSERT_EQ(after.size(), 5u);  // the first call's four, the second Configuration's query
    EXPECT_EQ(after.back(), "<response/>");
}

// The first call also sends the u1/p1 server entry, which makes five commands. Three prompt
// queries follow, for the refused call and the two reads.
TEST_F(RemoteBackupTest, SetRemoteBackupLocationSendsNothingWhenAnyValueIsRefused) {
    set_user_values({{u"UserID", u"u1"}, {u"Password", u"p1"}});
    script({});
    // A refused destination leaves the object's members as the last accepted call set them.
    const auto r = autocall({{"Configuration.SetRemoteBackupLocation", "http://host/pool", "A"},
                             {"Configuration.SetRemoteBackupLocation", "", "B"},
                             {"Configuration.ServerAddress"},
                             {"Configuration.BackupName"}},
                            true);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("error 0x80070057: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "http://host/pool\nA\n");
    // The first call's four commands and refresh; then only the prompt queries.
    const auto sent = commands();
    ASSERT_EQ(sent.size(), 8u);
    for (std::size_t i = 5; i < sent.size(); ++i) EXPECT_EQ(sent[i], "<response/>");
}

TEST_F(RemoteBackupTest, ScheduledBackupSendsItsThreeCommandsWithEmptyDisablingValues) {
    script({});
    const auto r = autocall({{"EnableScheduledBackup"}, {"DisableScheduledBackup"},
                             {"EnableRemoteBackup"}, {"DisableRemoteBackup"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Each scheduled switch sends its three commands and each remote switch one, so eight in all.
    // The disabling lines carry empty attribute values rather than leaving them out.
    EXPECT_EQ(commands(),
              (Commands{R"(<action name="ChangeJournal" enabled="1"/>)",
                        R"(<rule-bind name="ChangeJournal" action="ChangeJournalMetric"/>)",
                        R"(<config-set sysprotect-remote-schedule="daily" sysprotect-target1="fileserver"/>)",
                        R"(<action name="ChangeJournal" enabled="0"/>)",
                        R"(<rule-bind name="ChangeJournal" action=""/>)",
                        R"(<config-set sysprotect-remote-schedule="disabled" sysprotect-target1=""/>)",
                        R"(<action name="Group1Remote" enabled="1"/>)",
                        R"(<action name="Group1Remote" enabled="0"/>)"}));
}

TEST_F(RemoteBackupTest, BusyEngineStopsTheSequenceAndIsReported) {
    const std::string busy = R"(<error result="5101" msg="busy"/>)";
    // Request 0, the action, succeeds; requests 1 to 4, the rule-binding tries, are all busy. So
    // the count is 5 and the settings command is never sent.
    script({{1, busy}, {2, busy}, {3, busy}, {4, busy}});
    const auto r = autocall({{"EnableScheduledBackup"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("error 0x80004005: 5101:busy", 0), 0u) << r.err;
    EXPECT_EQ(request_count(), 5u);  // the action, then four tries of the rule-bind

    // Here the busy replies start at request 0, so the method command itself is the one retried.
    script({{0, busy}, {1, busy}, {2, busy}, {3, busy}});
    const auto encryption = autocall({{"EnableEncryption", "1"}});
    EXPECT_EQ(encryption.exit_code, 1);
    EXPECT_EQ(encryption.err.rfind("error 0x80004005: 5101:busy", 0), 0u) << encryption.err;
    EXPECT_EQ(command(0), R"(<config-set EncryptionMethod="1"/>)");
}

TEST_F(RemoteBackupTest, SetDefaultCredentialsSendsTheServerEntryOnlyWithAnAddress) {
    set_user_values({{u"UserID", u"u1"}, {u"Password", u"p1"}, {u"ServerEncryption", u"enc"}});
    script({});
    // Only UserID, Password and ServerEncryption are stored, so the address is empty, the call
    // fails and no request is made.
    const auto without = autocall({{"SetDefaultCredentials"}});
    EXPECT_EQ(without.exit_code, 1);
    EXPECT_EQ(without.err.rfind("error 0x80004005: No server address is stored", 0), 0u)
        << without.err;
    EXPECT_EQ(request_count(), 0u);

    set_user_values({{u"ServerIP", u"https://files.example/backup"}});
    const auto with = autocall({{"SetDefaultCredentials"}, {"Configuration.ServerAddress"}});
    ASSERT_EQ(with.exit_code, 0) << with.err;
    EXPECT_EQ(with.out, "https://files.example/backup\n");
    ASSERT_GE(request_count(), 1u);
    EXPECT_EQ(command(0), R"(<passwordfile username="u1" password="p1" idstr="files.example"/>)");
}

TEST_F(RemoteBackupTest, EncryptionPassPhraseIsSentButNeverGivenBack) {
    script({});
    // "bob" with an empty pass phrase sends nothing but still becomes the login name. Reading
    // EncryptedPassword gives the empty line in "bob\n\n", after "phrase" was put.
    const auto r = autocall({{"set_passwordfile_for_encryption", "bob", ""},
                             {"CredentialSupport.UserLoginName"},
                             {"set_passwordfile_for_encryption", "carol", "secret"},
                             {"EncryptedPassword=phrase"},
                             {"EncryptedPassword"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "bob\n\n");
    EXPECT_EQ(commands(),
              (Commands{R"(<passwordfile password="secret" idstr="replication_carol"/>)"}));
}

TEST_F(RemoteBackupTest, EnablingEncryptionAnswersThePromptWithThePassPhraseNeverAMethodName) {
    const std::string prompt = R"(<prompt msg="Please enter the encryption password"/>)";
    // The prompt arrives in reply to request 1, and the agent answers it with the stored pass
    // phrase "horse battery", not with the method.
    script({{1, prompt}});
    const auto r = autocall({{"EncryptedPassword=horse battery"}, {"EnableEncryption", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(commands(),
              (Commands{R"(<config-set EncryptionMethod="1"/>)", "<response/>",
                        R"(<response password="horse battery"/>)", "<response/>", "<response/>"}));

    // Without a pass phrase the engine is left asking, and the caller is told.
    script({{1, prompt}, {2, prompt}});
    const auto without = autocall({{"EnableEncryption", "1"}});
    EXPECT_EQ(without.exit_code, 1);
    EXPECT_EQ(without.err.rfind("error 0x80004005: The backup engine asks for the encryption "
                                "pass phrase",
                                0),
              0u)
        << without.err;
    EXPECT_EQ(commands(),
              (Commands{R"(<config-set EncryptionMethod="1"/>)", "<response/>", "<response/>"}));

    // A method that is no number is refused unsent: it may well be a pass phrase.
    script({});
    // Each value fails the number check: words, "", "1x", a lone "-", or ten digits. None may show
    // the pass phrase in the error, and across all six nothing reaches the engine.
    for (const char* method : {"horse battery", "AES", "", "1x", "-", "1234567890"}) {
        const auto refused = autocall({{"EnableEncryption", method}});
        EXPECT_EQ(refused.exit_code, 1) << method;
        EXPECT_EQ(refused.err.rfind("error 0x80070057: ", 0), 0u) << method << refused.err;
        EXPECT_EQ(refused.err.find("horse"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(request_count(), 0u);
}

TEST_F(RemoteBackupTest, CredentialsAreReadUpToTheFirstMissingValue) {
    // Password is missing, so reading stops after UserID; Password and ServerAddress stay empty
    // and ServerEncryption is never read.
    set_user_values({{u"UserID", u"u1"}, {u"ServerEncryption", u"enc"}});
    // An encryption prompt is answered with the stored pass phrase: here none was read, so
    // the prompt is left unanswered rather than given an empty key.
    script({{0, R"(<prompt msg="encryption key needed"/>)"}});
    const auto r = autocall({{"CredentialSupport.Username"}, {"CredentialSupport.Password"},
                             {"Configuration.ServerAddress"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "u1\n\n\n");
    EXPECT_EQ(commands(), (Commands{"<response/>"}));
}

}  // namespace
