// The agent object's refresh, prompt answers and getters against the scripted engine.
#include <gtest/gtest.h>

#include "agent/automation/agent.h"
#include "agent/engine/testing/log_capture.h"
#include "agent/testing/agent_engine_fixture.h"
#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"

namespace {

using agent_testing::database_reply;
using Commands = std::vector<std::string>;

class AgentConfigurationTest : public agent_testing::agent_engine_test {
  protected:
    // The factory is expected to succeed; on failure the test goes on with an empty pointer.
    com::com_ptr<IAgent> create_agent() {
        com::com_ptr<IAgent> agent;
        EXPECT_EQ(com::server::create_object<CAgent>(agent), S_OK);
        return agent;
    }
    com::apartment apartment_;
};

// put_BackupList is what brings the scripted snapshot into the object here: before it the location
// is empty, after it the location is "/pool/two". The expected trace shows the remote destination
// split into server and backup name, the second "Group1Local" overriding the first, and rule
// "Other" logged but not taken.
TEST_F(AgentConfigurationTest, RefreshTakesTheLaterLocalActionAndTheGroup1QuotaAndLogsEachStep) {
    script({{1, database_reply({
                    R"(<action name="Group1Remote" type="replicate" replicate.dst="http://u@host/pool/backup-Daily"/>)",
                    R"(<action name="Group1Local" type="replicate" replicate.dst="/pool/one"/>)",
                    R"(<action name="Group1Local" replicate.dst="/pool/two"/>)",
                    R"(<rule name="Other" quota.name="LocalPoolMetric" quota.limit="5"/>)",
                    R"(<rule name="Group1" meta.data="/a" meta.when="now" meta.select="all" quota.name="LocalPoolMetric" quota.limit="1073741824"/>)",
                })}});
    auto agent = create_agent();
    com::com_ptr<IConfiguration> configuration;
    ASSERT_EQ(agent.query(configuration), S_OK);
    com::bstr before;
    ASSERT_EQ(configuration->get_LocalBackupLocation(before.out()), S_OK);
    EXPECT_EQ(before.view(), u"");  // a fresh object has not refreshed

    // Capture starts only now, so the debug line from the earlier empty read is not among the
    // expected messages.
    bf::testing::log_capture log;
    com::bstr list(u"/a");
    ASSERT_EQ(configuration->put_BackupList(list.get()), S_OK);
    com::bstr location;
    ASSERT_EQ(configuration->get_LocalBackupLocation(location.out()), S_OK);
    EXPECT_EQ(location.view(), u"/pool/two");

    EXPECT_EQ(log.messages("DEBUG"),
              (Commands{"In Initialize ",
                        "Action:: Name: Group1Remote, Type:replicate",
                        "Remote Details:: ServerAddress: host/poolBackupname:backup-Daily",
                        "Action:: Name: Group1Local, Type:replicate",
                        "Local Details:: Location: /pool/one",
                        "Action:: Name: Group1Local, Type:",
                        "Local Details:: Location: /pool/two",
                        "Rule:: Name: Other MetaData:  MetaMatch: MetaWhen: MetaSelect:",
                        "Rule:: Name: Group1 MetaData: /a MetaMatch: MetaWhen:now MetaSelect:all",
                        "Local Details:: Local space allocated: 1073741824",
                        "Local Backup Location: /pool/two"}));
    // Every DEBUG line must carry the "Agent" file name and a signature that names a CAgent
    // member.
    for (const auto& line : log.lines()) {
        if (line.level != "DEBUG") continue;
        EXPECT_EQ(line.file, "Agent");
        EXPECT_NE(line.signature.find("CAgent::"), std::string::npos) << line.signature;
    }
}

// Replies are keyed by request number. In `sent`, "<response/>" is a prompt query and a response
// with attributes is an answer. "server" ignores the second prompt and stops when the next query
// finds none. In "encryption then server", the third request brings the server prompt. "neither"
// sends one query only.
TEST_F(AgentConfigurationTest, PromptsAreAnsweredFromTheStoredCredentials) {
    set_user_values({{u"UserID", u"u1"}, {u"Password", u"p1"}, {u"ServerEncryption", u"enc"}});
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, std::string>> replies;
        Commands sent;
    };
    const Case cases[] = {
        {"server",
         {{0, R"(<prompt banner="b" msg="server login"/><prompt msg="encrypt"/>)"}},
         {"<response/>", R"(<response username="u1" password="p1"/>)", "<response/>"}},
        {"encryption then server",
         {{0, R"(<prompt msg="encryption pass phrase"/>)"}, {2, R"(<prompt msg="server"/>)"}},
         {"<response/>", R"(<response password="enc"/>)", "<response/>",
          R"(<response username="u1" password="p1"/>)", "<response/>"}},
        {"neither", {{0, R"(<prompt msg="license"/>)"}}, {"<response/>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.replies);
        const auto r = autocall({{"Configuration"}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(commands(), c.sent);
    }
}

// With only a server prompt as the default reply, the loop sends 10 answers and 11 queries, 21
// requests in all. It then fails with E_FAIL's code, and rfind at position 0 checks that prefix.
TEST_F(AgentConfigurationTest, AnEngineThatKeepsPromptingGetsTenAnswers) {
    set_user_values({{u"UserID", u"u1"}, {u"Password", u"p1"}});
    fresh_script();
    set_default_reply(R"(<prompt msg="server login"/>)");
    start_engine();
    const auto r = autocall({{"Configuration"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("error 0x80004005: could not find status for this thread", 0), 0u)
        << r.err;
    EXPECT_EQ(request_count(), 21u);  // eleven queries, ten answers
}

TEST_F(AgentConfigurationTest, NoTextIsLeftUnwrittenForTheCaller) {
    script({{0, database_reply({R"(<rule name="Group1" meta.data="x"/>)"})}});
    auto agent = create_agent();
    com::com_ptr<IConfiguration> configuration;
    ASSERT_EQ(agent.query(configuration), S_OK);
    // A non-null sentinel shows that each getter overwrites its out parameter with null, both when
    // it fails and when it succeeds with nothing to return.
    BSTR garbage = reinterpret_cast<BSTR>(0x1234);

    BSTR exclusions = garbage;
    EXPECT_EQ(configuration->get_ExclusionList(&exclusions), E_FAIL);
    EXPECT_EQ(exclusions, nullptr);

    com::bstr phrase(u"secret");
    ASSERT_EQ(agent->put_EncryptedPassword(phrase.get()), S_OK);
    BSTR encrypted = garbage;
    EXPECT_EQ(agent->get_EncryptedPassword(&encrypted), S_OK);
    EXPECT_EQ(encrypted, nullptr);
}

// A null server address is refused with E_INVALIDARG before any request is sent, so the earlier
// address and name remain. The name comes back without its stored prefix.
TEST_F(AgentConfigurationTest, EmptyServerAddressKeepsTheRemoteLocation) {
    script({});
    auto agent = create_agent();
    com::com_ptr<IConfiguration> configuration;
    ASSERT_EQ(agent.query(configuration), S_OK);
    com::bstr server(u"/srv/remote"), daily(u"Daily"), weekly(u"Weekly");
    ASSERT_EQ(configuration->SetRemoteBackupLocation(server.get(), daily.get()), S_OK);
    const std::size_t sent = request_count();
    EXPECT_EQ(configuration->SetRemoteBackupLocation(nullptr, weekly.get()), E_INVALIDARG);
    EXPECT_EQ(request_count(), sent);
    com::bstr name, address;
    ASSERT_EQ(configuration->get_BackupName(name.out()), S_OK);
    ASSERT_EQ(configuration->get_ServerAddress(address.out()), S_OK);
    EXPECT_EQ(name.view(), u"Daily");
    EXPECT_EQ(address.view(), u"/srv/remote");
}

}  // namespace
