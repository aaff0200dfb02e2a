// No failure passes for success: what the engine stand-in refuses, and an engine that is
// not running, reach the caller as errors, and a refused change leaves the object as it
// was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "agent/automation/agent.h"
#include "agent/testing/standin_engine_fixture.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"

namespace {

namespace fs = std::filesystem;

class RefusalsTest : public agent_testing::standin_engine_test {
  protected:
    void SetUp() override {
        standin_engine_test::SetUp();
        // A fatal failure in the base setup means there is no engine to talk to, so the folder is
        // neither created nor added.
        if (HasFatalFailure()) return;
        fs::create_directories(folder());
        const auto added = autocall({{"AddToBackupList", folder().string()}});
        ASSERT_EQ(added.exit_code, 0) << added.err;
    }

    fs::path folder() const { return home() / "documents"; }
    fs::path remote() const { return home() / "remote"; }
};

// Each case runs the same sequence: store an encryption pass phrase, set the remote location, make
// the refused call, then read four values. Per the `out` check below, those reads still run after
// the refused call and must show the values set before it.
TEST_F(RefusalsTest, EachRefusalIsReportedAndLeavesTheObjectAsItWas) {
    const std::string inside = (folder() / "remote").string();
    struct Case {
        std::vector<std::string> call;
        std::string error;  // the start of the one error line
    };
    // Paths that leave the folder ("..") or carry "." are refused with engine result 5102. A
    // remote root of "/" or one inside the backed-up folder is refused with 5103. Then come an
    // unknown queue priority, a method that is no number, negative counts, and a folder purge of
    // "/.", which comes back as 0x80070057.
    const Case cases[] = {
        {{"AddToBackupList", folder().string() + "/../other"}, "error 0x80004005: 5102:"},
        {{"Configuration.BackupList=" + folder().string() + "/./x"}, "error 0x80004005: 5102:"},
        {{"Configuration.SetRemoteBackupLocation", "/", "Other"}, "error 0x80004005: 5103:"},
        {{"Configuration.SetRemoteBackupLocation", inside, "Other"}, "error 0x80004005: 5103:"},
        {{"AbortQueue", "7"}, "error 0x80004005: 5102:no queue with priority 7"},
        {{"EnableEncryption", "AES"}, "error 0x80070057: "},
        {{"Status.RemoteSpaceAllocated=-5"}, "error 0x80070057: "},
        {{"Status.RemoteNoOfVersion=-2"}, "error 0x80070057: "},
        {{"PurgeFile", "/.", "1"}, "error 0x80070057: "},
    };
    for (const Case& c : cases) {
        // The trace label is the method name plus its first argument, if any, for example
        // "AbortQueue 7".
        SCOPED_TRACE(c.call.front() + (c.call.size() > 1 ? " " + c.call[1] : ""));
        const auto r =
            autocall({{"set_passwordfile_for_encryption", "bob", "phrase1"},
                      {"Configuration.SetRemoteBackupLocation", remote().string(), "Daily"},
                      c.call,
                      {"Configuration.ServerAddress"},
                      {"Configuration.BackupName"},
                      {"CredentialSupport.UserLoginName"},
                      {"Configuration.BackupList"}},
                     true);
        EXPECT_EQ(r.exit_code, 1);
        // `rfind(prefix, 0) == 0` holds exactly when `err` starts with the expected text.
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        // The only newline is the last character, so exactly one error line was written.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // that call alone failed
        // The object and the engine hold what they held before the refused call.
        EXPECT_EQ(r.out, remote().string() + "\nDaily\nbob\n" + folder().string() + "\n");
    }
}

// Builds the object in-process and sets the remote location while the engine runs. It then stops
// the engine and checks that every listed method returns E_FAIL with the same error description.
// The check on the cached values at the end shows that the failed `SetRemoteBackupLocation`
// changed nothing.
TEST_F(RefusalsTest, WithTheEngineStoppedEveryMethodFailsInPlainWords) {
    com::apartment apartment;
    com::com_ptr<IAgent> agent;
    ASSERT_EQ(com::server::create_object<CAgent>(agent), S_OK);
    com::com_ptr<IConfiguration> configuration;
    com::com_ptr<iStatus> status;
    ASSERT_EQ(agent.query(configuration), S_OK);
    ASSERT_EQ(agent.query(status), S_OK);
    // Both pool roots known to the object while the engine runs.
    const com::bstr remote_root(fs::path(remote()).u16string()), daily(u"Daily");
    ASSERT_EQ(configuration->SetRemoteBackupLocation(remote_root.get(), daily.get()), S_OK);
    com::bstr local_root;
    ASSERT_EQ(configuration->get_LocalBackupLocation(local_root.out()), S_OK);
    // A non-empty local root shows that the object learned its pool roots from the engine before
    // the stop.
    ASSERT_FALSE(local_root.view().empty());
    stop_standin();

    const com::bstr path(folder().u16string()), file((folder() / "a.txt").u16string()),
        target((home() / "restored").u16string()), text(u"x"), method(u"1");
    BSTR listing = nullptr;
    // Starts at 7, not 0, so an accidental zero write is not taken for an untouched value.
    INT file_status = 7;
    LONGLONG figure = 0;
    StatusInformation record{};
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
        {"AddToBackupList", [&] { return agent->AddToBackupList(path.get()); }},
        {"BackupList put", [&] { return configuration->put_BackupList(path.get()); }},
        {"SetRemoteBackupLocation",
         [&] { return configuration->SetRemoteBackupLocation(remote_root.get(), daily.get()); }},
        {"AbortQueue", [&] { return agent->AbortQueue(text.get()); }},
        {"PauseRemoteBackup", [&] { return agent->PauseRemoteBackup(); }},
        {"ResumeRemoteBackup", [&] { return agent->ResumeRemoteBackup(); }},
        {"EnableRemoteBackup", [&] { return agent->EnableRemoteBackup(); }},
        {"DisableScheduledBackup", [&] { return agent->DisableScheduledBackup(); }},
        {"HideTrayIcon", [&] { return agent->HideTrayIcon(); }},
        {"PauseBackup", [&] { return agent->PauseBackup(); }},
        {"PerformInitialBackup", [&] { return agent->PerformInitialBackup(); }},
        {"EnableEncryption", [&] { return agent->EnableEncryption(method.get()); }},
        {"RemoteSpaceAllocated put", [&] { return status->put_RemoteSpaceAllocated(5); }},
        {"RemoteNoOfVersion put", [&] { return status->put_RemoteNoOfVersion(3); }},
        {"PurgeFile", [&] { return agent->PurgeFile(file.get(), 0); }},
        {"GetLocalDirectoryListingString",
         [&] { return agent->GetLocalDirectoryListingString(path.get(), &listing); }},
        {"GetRemoteDirectoryListingString",
         [&] { return agent->GetRemoteDirectoryListingString(path.get(), &listing); }},
        {"GetFileStatusLocal", [&] { return agent->GetFileStatusLocal(file.get(), &file_status); }},
        {"GetFileStatusRemote",
         [&] { return agent->GetFileStatusRemote(file.get(), &file_status); }},
        {"GetDirectoryStatusLocal",
         [&] { return agent->GetDirectoryStatusLocal(path.get(), &file_status); }},
        {"GetDirectoryStatusRemote",
         [&] { return agent->GetDirectoryStatusRemote(path.get(), &file_status); }},
        {"RestoreLocalFileVersion",
         [&] { return agent->RestoreLocalFileVersion(file.get(), target.get(), 0); }},
        {"LocalSpaceUsed", [&] { return status->get_LocalSpaceUsed(&figure); }},
        {"GetStatusInformation", [&] { return status->GetStatusInformation(&record); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), E_FAIL);
        com::error_details details;
        ASSERT_TRUE(com::take_error(details));
        EXPECT_EQ(details.description, u"The backup engine is not running");
        // `listing` is checked after every call, so no failing listing call may hand back a
        // string.
        EXPECT_EQ(listing, nullptr);
    }
    com::bstr address, name;
    ASSERT_EQ(configuration->get_ServerAddress(address.out()), S_OK);
    ASSERT_EQ(configuration->get_BackupName(name.out()), S_OK);
    // Cached values are still served from the object with the engine stopped, and keep what the
    // accepted call set.
    EXPECT_EQ(address.view(), remote_root.view());
    EXPECT_EQ(name.view(), u"Daily");
}

}  // namespace
