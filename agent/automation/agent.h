#pragma once
// The agent object behind "Communicator.Agent". Its automation plumbing lives in
// agent/automation; the members of each method group live in one file of agent/, named
// beside its declarations below.
#include <log4cxx/logger.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/automation/communicator_ids.h"
#include "agent/automation/communicator_interfaces.h"
#include "agent/configuration_snapshot.h"
#include "agent/engine/engine_link_seams.h"
#include "agent/engine/executors.h"
#include "agent/engine/records.h"
#include "agent/reporting_execution.h"
#include "platform/com/server/connection_points.h"
#include "platform/com/server/object.h"
#include "platform/com/server/registrar.h"
#include "platform/com/typelib/class_info.h"
#include "platform/com/typelib/dispatch.h"

template <class I>
using communicator_dispatch = com::dispatch_impl<I, LIBID_Communicator>;

class CAgent
    : public com::server::object<
          CAgent, communicator_dispatch<IAgent>, communicator_dispatch<IConfiguration>,
          communicator_dispatch<iStatus>, communicator_dispatch<IStatusVariant>,
          communicator_dispatch<ICredentialSupport>, com::server::connection_point_container,
          com::provide_class_info_impl<LIBID_Communicator, CLSID_CAgent>> {
  public:
    CAgent();

    // Shared by the method groups (agent/agent_configuration.cpp).
    // Refreshes the cached values from a fresh snapshot: S_OK, or E_FAIL when the engine
    // cannot be read (values set before the failure keep their new contents).
    HRESULT Initialize();
    // A fresh snapshot; throws bf::cdp_error "could not find status for this thread".
    bf::parameters_database fetch_database();
    // Answers the engine's credential prompts from the stored credentials, at most
    // max_prompt_answers of them, pausing between answers when asked to; an encryption
    // prompt while no pass phrase is stored is left for later, unanswered. Throws
    // bf::cdp_error "could not find status for this thread" when the engine cannot be
    // read or keeps prompting.
    virtual void answer_engine_prompts(std::chrono::milliseconds pause_between_answers = {});
    static constexpr int max_prompt_answers = 10;
    // Executes `cmd` so that no failure passes for success: a busy engine is tried
    // again, every other refusal and an engine that cannot be reached reach the caller
    // (agent/reporting_execution.h).
    template <class Kind>
    Kind& execute(Kind& cmd) {
        execute_reporting(cmd, m_seams);
        return cmd;
    }
    // The root of a pool: the local backup location, or the server address. An object
    // that has none yet (a new one after a restart) takes the engine's, the replicate.dst
    // of "Group1Local" or "Group1Remote". Throws bf::cdp_error naming the location when
    // the engine has none either (agent/pool_roots.cpp).
    std::u16string pool_root(bool remote);
    const log4cxx::LoggerPtr& logger() const { return m_logger; }

    static const CLSID& class_id() { return CLSID_CAgent; }
    static std::u16string friendly_name() { return u"CAgent Object"; }
    static com::server::class_registration registration();

    // Automation (agent/automation/agent_automation.cpp).
    HRESULT GetLocalDirectoryListing(BSTR strDirectory, BSTR* data) override;
    HRESULT get_Status(iStatus** pVal) override;
    HRESULT get_StatusVariant(IStatusVariant** pVal) override;
    HRESULT get_CredentialSupport(ICredentialSupport** pVal) override;

    // Records for script callers (agent/automation/agent_status_variant.cpp).
    HRESULT GetStatusInformation(VARIANT* pVal) override;
    HRESULT GetLocalThreadInformation(VARIANT* pThreadInfo) override;
    HRESULT GetRemoteThreadInformation(VARIANT* pThreadInfo) override;
    HRESULT GetRestoreThreadInformation(VARIANT* pThreadInfo) override;
    HRESULT GetScannerThreadInformation(VARIANT* pThreadInfo) override;
    HRESULT GetScheduleThreadInformation(VARIANT* pThreadInfo) override;
    HRESULT GetLastLog(VARIANT* pReplicationInfo) override;

    // Configuration getters (agent/agent_configuration.cpp).
    HRESULT get_Configuration(IConfiguration** pVal) override;
    HRESULT get_LocalBackupLocation(BSTR* pVal) override;
    HRESULT get_ServerAddress(BSTR* pVal) override;
    HRESULT get_BackupName(BSTR* pVal) override;

    // Backup, exclusion and scheduled lists (agent/protection_lists.cpp).
    HRESULT AddToBackupList(BSTR value) override;
    HRESULT RemoveFromBackupList(BSTR bstrValue) override;
    HRESULT AddToExclusionList(BSTR bstrValue) override;
    HRESULT RemoveFromExclusionList(BSTR bstrValue) override;
    HRESULT AddToScheduledList(BSTR bstrValue) override;
    HRESULT RemoveFromScheduledList(BSTR bstrValue) override;
    HRESULT get_BackupList(BSTR* pVal) override;
    HRESULT put_BackupList(BSTR value) override;
    HRESULT get_ExclusionList(BSTR* pVal) override;
    HRESULT put_ExclusionList(BSTR value) override;
    HRESULT get_ScheduledBackupList(BSTR* pVal) override;
    HRESULT put_ScheduledBackupList(BSTR value) override;

    // Remote backup location, credentials and encryption (agent/remote_backup.cpp).
    HRESULT EnableScheduledBackup() override;
    HRESULT DisableScheduledBackup() override;
    HRESULT EnableRemoteBackup() override;
    HRESULT DisableRemoteBackup() override;
    HRESULT SetDefaultCredentials() override;
    HRESULT EnableEncryption(BSTR bstrValue) override;
    HRESULT get_EncryptedPassword(BSTR* pVal) override;
    HRESULT put_EncryptedPassword(BSTR value) override;
    HRESULT set_passwordfile_for_encryption(BSTR bstruseranme, BSTR bstrpassword) override;
    HRESULT SetRemoteBackupLocation(BSTR bstrServerAddress, BSTR bstrBackupName) override;
    HRESULT get_Username(BSTR* pVal) override;
    HRESULT put_Username(BSTR value) override;
    HRESULT get_Password(BSTR* pVal) override;
    HRESULT put_Password(BSTR value) override;
    HRESULT get_UserLoginName(BSTR* pVal) override;
    HRESULT put_UserLoginName(BSTR value) override;

    // Space figures and the status record (agent/status_metrics.cpp).
    HRESULT put_RemoteSpaceUsed(LONGLONG value) override;
    HRESULT get_LocalSpaceAllocated(LONGLONG* pVal) override;
    HRESULT get_LocalSpaceUsed(LONGLONG* pVal) override;
    HRESULT get_RemoteSpaceAllocated(LONGLONG* pVal) override;
    HRESULT put_RemoteSpaceAllocated(LONGLONG value) override;
    HRESULT get_RemoteSpaceUsed(LONGLONG* pVal) override;
    HRESULT get_RemoteSpaceUsedWithoutVersion(LONGLONG* pVal) override;
    HRESULT GetStatusInformation(StatusInformation* pVal) override;
    HRESULT get_RemoteNoOfVersion(LONGLONG* pVal) override;
    HRESULT put_RemoteNoOfVersion(LONGLONG value) override;

    // Thread and replication information (agent/thread_information.cpp).
    HRESULT GetLocalThreadInformation(ThreadInformation* pThreadInfo) override;
    HRESULT GetRemoteThreadInformation(ThreadInformation* pThreadInfo) override;
    HRESULT GetRestoreThreadInformation(ThreadInformation* pThreadInfo) override;
    HRESULT GetScannerThreadInformation(ThreadInformation* pThreadInfo) override;
    HRESULT GetScheduleThreadInformation(ThreadInformation* pThreadInfo) override;
    HRESULT GetPurgeThreadInformation(ThreadInformation* pThreadInfo) override;
    HRESULT GetLastLog(ReplicationInformation* pReplicationInfo) override;
    HRESULT GetAllThreadInformation(ThreadInformation** ppThredaInformation,
                                    INT* pnLength) override;

    // Backup control (agent/backup_control.cpp).
    HRESULT PerformInitialBackup() override;
    HRESULT HideTrayIcon() override;
    HRESULT AbortQueue(BSTR nVersion) override;
    HRESULT PerformInitialBackupForFolder(BSTR list) override;
    HRESULT PauseBackup() override;
    HRESULT ResumeRemoteBackup() override;
    HRESULT PauseRemoteBackup() override;
    HRESULT TestBackendServer() override;

    // File listings and protection status (agent/file_listings.cpp).
    HRESULT GetLocalDirectoryListingString(BSTR bstrDirectory, BSTR* pbstrFileList) override;
    HRESULT GetRemoteDirectoryListingString(BSTR bstrDirectory, BSTR* pbstrFileList) override;
    HRESULT GetFileStatusLocal(BSTR bstrFile, INT* status) override;
    HRESULT GetFileStatusRemote(BSTR bstrFile, INT* status) override;
    HRESULT GetDirectoryStatusLocal(BSTR bstrDirectory, INT* status) override;
    HRESULT GetDirectoryStatusRemote(BSTR bstrDirectory, INT* status) override;

    // Pool listings and the requests of restore and purge (agent/get_files.cpp,
    // agent/restore.cpp, agent/purge.cpp). get_files publishes an engine failure as error
    // description and throws listing_failed; the requests throw every failure.
    std::vector<bf::parameters_file> get_files(const std::u16string& directory, bool remote);
    // A client item, or with `stored_name` the entry of that name listed in the client
    // folder `client_path`.
    void send_restore(bool remote, std::u16string_view client_path, std::u16string_view stored_name,
                      std::u16string_view destination, bool restoring);
    void send_purge(std::u16string_view client_path, std::u16string_view stored_name = {});

    // Restore (agent/restore.cpp).
    HRESULT RestoreLocalFile(BSTR bstrFileToRestore, BSTR bstrRestoreDestination) override;
    HRESULT RestoreRemoteFile(BSTR bstrFileToRestore, BSTR bstrRestoreDestination) override;
    HRESULT RestoreLocalFileVersion(BSTR bstrFileToRestore, BSTR bstrRestoreDestination,
                                    INT nVersion) override;
    HRESULT RestoreRemoteFileVersion(BSTR bstrFileToRestore, BSTR bstrRestoreDestination,
                                     INT nVersion) override;
    HRESULT RestoreDeletedFiles(BSTR bstrDirectory, BSTR bstrRestoreDestination) override;

    // Purge (agent/purge.cpp).
    HRESULT PurgeFile(BSTR bstrValue, LONG bFolder) override;
    HRESULT PurgeRemoteFileVersion(BSTR bstrValue, INT version) override;

    // Disk space and last event (agent/disk_space.cpp).
    HRESULT GetDiskSpace(BSTR bstrTimeStamp, BSTR bstrLogPath, LONGLONG* plDiskSpace,
                         BSTR* pbstrlastFile, LONGLONG* plLastFileSize) override;
    HRESULT GetLastEventLog(BSTR bstrLogPath, BSTR* bstrLastEventLog) override;

  protected:
    // Logging configured, stored credentials read; never fails.
    void start_up();

    enum class prompt_kind { none, server, encryption };
    prompt_kind pending_prompt();
    void send_response(const std::u16string& user_name, const std::u16string& password);

    // The protection lists (agent/protection_lists.cpp): the meta.data of the last rule of
    // that name in a fresh snapshot (empty without one), and writing it back.
    std::u16string get_rule_meta_data(std::u16string_view rule_name);
    void set_rule_meta_data(std::u16string_view rule_name, std::u16string_view text);
    HRESULT put_list(std::u16string_view rule_name, BSTR value);
    HRESULT add_to_list(std::u16string_view rule_name, BSTR value);
    HRESULT remove_from_list(std::u16string_view rule_name, BSTR value);

    // The remote target and the scheduled backup (agent/remote_backup.cpp). What sends
    // throws the engine's refusal or its unreachability as bf::cdp_error.
    // One password file entry; none when the password is empty. An empty server address
    // makes it the encryption entry of `user_name`.
    static std::optional<bf::command_passwordfile> password_file_entry(
        std::u16string_view server_address, std::u16string_view user_name,
        std::u16string_view password);
    void set_password_file(std::u16string_view server_address, std::u16string_view user_name,
                           std::u16string_view password);
    static bf::command_action remote_backup_switch(bool enabled);
    static bf::command_action remote_destination_action(std::u16string_view destination);
    void set_remote_backup_enabled(bool enabled);
    void set_scheduled_backup_enabled(bool enabled);

    // Space metrics (agent/status_metrics.cpp): curBytes of the named metric; -1 when the
    // engine gave none. get_metric stores -1 before it fails and hands the failure's text
    // to `failure`.
    LONGLONG read_metric(std::u16string_view name);
    HRESULT get_metric(std::u16string_view name, LONGLONG* pVal, std::string* failure = nullptr);
    HRESULT put_metric(std::u16string_view name, LONGLONG value);

    // Threads (agent/thread_information.cpp): the first entry of that exact name; throws
    // bf::cdp_error "could not find status for this thread" without one.
    bf::parameters_thread_status thread_status(std::u16string_view name);
    HRESULT thread_information(std::u16string_view name, ThreadInformation* pThreadInfo);
    // The room GetAllThreadInformation's caller provides: one per named engine thread.
    static constexpr std::size_t max_thread_elements = 6;

    // What the engine link takes from its surroundings; tests replace it.
    bf::engine_link_seams m_seams;

    // The object's state (filled at creation, by Initialize and by the configuration
    // methods); no refresh has found the local quota while it is -1.
    LONGLONG m_local_space_allocated = -1;
    std::u16string m_local_backup_location;
    std::u16string m_backup_name;  // "backup-" + the name given to SetRemoteBackupLocation
    std::u16string m_server_address;
    // The engine's remote destination, while the object was given no server address.
    std::u16string m_remote_pool_root;
    std::u16string m_user_id;
    std::u16string m_password;
    std::u16string m_encrypted_password;
    std::u16string m_user_login_name;
    log4cxx::LoggerPtr m_logger;
};
