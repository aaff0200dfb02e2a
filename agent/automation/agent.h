#pragma once
// The agent object behind "Communicator.Agent". Its automation plumbing lives in
// agent/automation; the members of each method group live in one file of agent/, named
// beside its declarations below.
#include <string>

#include "agent/automation/communicator_ids.h"
#include "agent/automation/communicator_interfaces.h"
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
};
