/*
 * C++ virtual-table layouts of the Communicator dual interfaces. In-process callers call the
 * members directly, while script callers reach them through IDispatch using the type library's
 * description of each interface. Each struct exposes a static iid(), so generic code such as the
 * interface table helper can find an interface's IID from its type. IAgent leads to the other
 * interfaces through navigation properties. iStatus returns records through pointers, and
 * IStatusVariant returns the same records in VARIANTs for script callers. Protected destructors
 * stop deletion through an interface pointer, so lifetime goes only through Release.
 */
#pragma once
// The dual interfaces of the Communicator type library. Member functions stand in
// virtual-table order after those of IDispatch: property gets as get_X, puts as put_X.
// 64-bit numbers are LONGLONG; `int` and `long` of the library are both 32-bit.
#include "agent/automation/communicator_ids.h"
#include "agent/automation/records.h"
#include "platform/com/unknown.h"

// Forward declarations let IAgent's navigation properties name interfaces that are declared after
// it.
struct IConfiguration;
struct iStatus;
struct IStatusVariant;
struct ICredentialSupport;

// Each member's position is its virtual-table slot. Reordering or inserting members breaks
// compiled clients and the type library description.
struct IAgent : IDispatch {
    static constexpr const IID& iid() { return IID_IAgent; }
    // The agent answers E_NOTIMPL for every directory and leaves *data as it was. Script callers
    // get the same result.
    virtual HRESULT GetLocalDirectoryListing(BSTR strDirectory, BSTR* data) = 0;
    virtual HRESULT GetLocalDirectoryListingString(BSTR bstrDirectory, BSTR* pbstrFileList) = 0;
    virtual HRESULT GetRemoteDirectoryListingString(BSTR bstrDirectory, BSTR* pbstrFileList) = 0;
    virtual HRESULT GetFileStatusLocal(BSTR bstrFile, INT* status) = 0;
    virtual HRESULT GetFileStatusRemote(BSTR bstrFile, INT* status) = 0;
    virtual HRESULT AddToBackupList(BSTR value) = 0;
    virtual HRESULT RemoveFromBackupList(BSTR bstrValue) = 0;
    virtual HRESULT AddToExclusionList(BSTR bstrValue) = 0;
    virtual HRESULT RemoveFromExclusionList(BSTR bstrValue) = 0;
    virtual HRESULT PerformInitialBackup() = 0;
    virtual HRESULT RestoreLocalFile(BSTR bstrFileToRestore, BSTR bstrRestoreDestination) = 0;
    virtual HRESULT RestoreRemoteFile(BSTR bstrFileToRestore, BSTR bstrRestoreDestination) = 0;
    virtual HRESULT RestoreLocalFileVersion(BSTR bstrFileToRestore, BSTR bstrRestoreDestination,
                                            INT nVersion) = 0;
    virtual HRESULT RestoreRemoteFileVersion(BSTR bstrFileToRestore, BSTR bstrRestoreDestination,
                                             INT nVersion) = 0;
    // These four properties hand out the agent itself, each with one added reference. The
    // navigated pointer keeps the agent alive after the IAgent reference is released.
    virtual HRESULT get_Configuration(IConfiguration** pVal) = 0;
    virtual HRESULT get_Status(iStatus** pVal) = 0;
    virtual HRESULT get_StatusVariant(IStatusVariant** pVal) = 0;
    virtual HRESULT get_CredentialSupport(ICredentialSupport** pVal) = 0;
    virtual HRESULT GetDirectoryStatusLocal(BSTR bstrDirectory, INT* status) = 0;
    virtual HRESULT GetDirectoryStatusRemote(BSTR bstrDirectory, INT* status) = 0;
    virtual HRESULT HideTrayIcon() = 0;
    virtual HRESULT AddToScheduledList(BSTR bstrValue) = 0;
    virtual HRESULT RemoveFromScheduledList(BSTR bstrValue) = 0;
    virtual HRESULT EnableScheduledBackup() = 0;
    virtual HRESULT DisableScheduledBackup() = 0;
    virtual HRESULT EnableRemoteBackup() = 0;
    virtual HRESULT DisableRemoteBackup() = 0;
    virtual HRESULT SetDefaultCredentials() = 0;
    virtual HRESULT AbortQueue(BSTR nVersion) = 0;
    virtual HRESULT PerformInitialBackupForFolder(BSTR list) = 0;
    virtual HRESULT PauseBackup() = 0;
    // This property has a put with no get, so it is write-only.
    virtual HRESULT put_RemoteSpaceUsed(LONGLONG) = 0;
    virtual HRESULT EnableEncryption(BSTR bstrValue) = 0;
    virtual HRESULT get_EncryptedPassword(BSTR* pVal) = 0;
    virtual HRESULT put_EncryptedPassword(BSTR) = 0;
    virtual HRESULT set_passwordfile_for_encryption(BSTR bstruseranme, BSTR bstrpassword) = 0;
    virtual HRESULT ResumeRemoteBackup() = 0;
    virtual HRESULT PauseRemoteBackup() = 0;
    virtual HRESULT PurgeFile(BSTR bstrValue, LONG bFolder) = 0;
    virtual HRESULT PurgeRemoteFileVersion(BSTR bstrValue, INT version) = 0;
    virtual HRESULT GetDiskSpace(BSTR bstrTimeStamp, BSTR bstrLogPath, LONGLONG* plDiskSpace,
                                 BSTR* pbstrlastFile, LONGLONG* plLastFileSize) = 0;
    virtual HRESULT TestBackendServer() = 0;
    virtual HRESULT RestoreDeletedFiles(BSTR bstrDirectory, BSTR bstrRestoreDestination) = 0;
    virtual HRESULT GetLastEventLog(BSTR bstrLogPath, BSTR* bstrLastEventLog) = 0;

  protected:
    // A protected, non-virtual destructor keeps delete from being used on an IAgent pointer.
    ~IAgent() = default;
};

struct IConfiguration : IDispatch {
    static constexpr const IID& iid() { return IID_IConfiguration; }
    virtual HRESULT get_LocalBackupLocation(BSTR* pVal) = 0;
    virtual HRESULT get_ServerAddress(BSTR* pVal) = 0;
    virtual HRESULT get_BackupName(BSTR* pVal) = 0;
    virtual HRESULT SetRemoteBackupLocation(BSTR bstrServerAddress, BSTR bstrBackupName) = 0;
    virtual HRESULT get_BackupList(BSTR* pVal) = 0;
    virtual HRESULT put_BackupList(BSTR) = 0;
    virtual HRESULT get_ExclusionList(BSTR* pVal) = 0;
    virtual HRESULT put_ExclusionList(BSTR) = 0;
    virtual HRESULT get_ScheduledBackupList(BSTR* pVal) = 0;
    virtual HRESULT put_ScheduledBackupList(BSTR) = 0;

  protected:
    ~IConfiguration() = default;
};

// The caller supplies each record struct, and the agent fills it in place.
struct iStatus : IDispatch {
    static constexpr const IID& iid() { return IID_iStatus; }
    virtual HRESULT get_LocalSpaceAllocated(LONGLONG* pVal) = 0;
    virtual HRESULT get_LocalSpaceUsed(LONGLONG* pVal) = 0;
    virtual HRESULT get_RemoteSpaceAllocated(LONGLONG* pVal) = 0;
    // This is the only space figure that can be written.
    virtual HRESULT put_RemoteSpaceAllocated(LONGLONG) = 0;
    virtual HRESULT get_RemoteSpaceUsed(LONGLONG* pVal) = 0;
    virtual HRESULT get_RemoteSpaceUsedWithoutVersion(LONGLONG* pVal) = 0;
    virtual HRESULT GetStatusInformation(StatusInformation* pVal) = 0;
    virtual HRESULT GetLocalThreadInformation(ThreadInformation* pThreadInfo) = 0;
    virtual HRESULT GetRemoteThreadInformation(ThreadInformation* pThreadInfo) = 0;
    virtual HRESULT GetRestoreThreadInformation(ThreadInformation* pThreadInfo) = 0;
    virtual HRESULT GetScannerThreadInformation(ThreadInformation* pThreadInfo) = 0;
    virtual HRESULT GetScheduleThreadInformation(ThreadInformation* pThreadInfo) = 0;
    // The purge thread has no IStatusVariant counterpart, so the two interfaces' DISPIDs differ
    // after this point.
    virtual HRESULT GetPurgeThreadInformation(ThreadInformation* pThreadInfo) = 0;
    virtual HRESULT GetLastLog(ReplicationInformation* pReplicationInfo) = 0;
    virtual HRESULT get_RemoteNoOfVersion(LONGLONG* pVal) = 0;
    virtual HRESULT put_RemoteNoOfVersion(LONGLONG) = 0;
    // *ppThredaInformation points to the caller's array, with room for six elements (one
    // per named engine thread); an engine that reports more gives E_FAIL and nothing is
    // written. Script callers cannot call it: IDispatch has no form for the array.
    virtual HRESULT GetAllThreadInformation(ThreadInformation** ppThredaInformation,
                                            INT* pnLength) = 0;

  protected:
    ~iStatus() = default;
};

// These members follow iStatus's order up to the schedule thread, then jump to GetLastLog. The
// same name can therefore have a different DISPID here than in iStatus.
struct IStatusVariant : IDispatch {
    static constexpr const IID& iid() { return IID_IStatusVariant; }
    virtual HRESULT get_LocalSpaceAllocated(LONGLONG* pVal) = 0;
    virtual HRESULT get_LocalSpaceUsed(LONGLONG* pVal) = 0;
    virtual HRESULT get_RemoteSpaceAllocated(LONGLONG* pVal) = 0;
    virtual HRESULT put_RemoteSpaceAllocated(LONGLONG) = 0;
    virtual HRESULT get_RemoteSpaceUsed(LONGLONG* pVal) = 0;
    virtual HRESULT get_RemoteSpaceUsedWithoutVersion(LONGLONG* pVal) = 0;
    // On success the VARIANT holds VT_RECORD. When the iStatus method fails, it stays VT_EMPTY.
    virtual HRESULT GetStatusInformation(VARIANT* pVal) = 0;
    virtual HRESULT GetLocalThreadInformation(VARIANT* pThreadInfo) = 0;
    virtual HRESULT GetRemoteThreadInformation(VARIANT* pThreadInfo) = 0;
    virtual HRESULT GetRestoreThreadInformation(VARIANT* pThreadInfo) = 0;
    virtual HRESULT GetScannerThreadInformation(VARIANT* pThreadInfo) = 0;
    virtual HRESULT GetScheduleThreadInformation(VARIANT* pThreadInfo) = 0;
    virtual HRESULT GetLastLog(VARIANT* pReplicationInfo) = 0;

  protected:
    ~IStatusVariant() = default;
};

// The agent answers this interface and hands it out through get_CredentialSupport.
struct ICredentialSupport : IDispatch {
    static constexpr const IID& iid() { return IID_ICredentialSupport; }
    virtual HRESULT get_Username(BSTR* pVal) = 0;
    virtual HRESULT put_Username(BSTR) = 0;
    virtual HRESULT get_Password(BSTR* pVal) = 0;
    virtual HRESULT put_Password(BSTR) = 0;
    virtual HRESULT get_UserLoginName(BSTR* pVal) = 0;
    virtual HRESULT put_UserLoginName(BSTR) = 0;

  protected:
    ~ICredentialSupport() = default;
};

// The agent object refuses this interface and IConfig.
struct IOSInfo : IDispatch {
    static constexpr const IID& iid() { return IID_IOSInfo; }
    virtual HRESULT get_Name(BSTR* pVal) = 0;
    virtual HRESULT put_Name(BSTR) = 0;
    virtual HRESULT get_Revision(BSTR* pVal) = 0;
    virtual HRESULT put_Revision(BSTR) = 0;

  protected:
    ~IOSInfo() = default;
};

struct IConfig : IDispatch {
    static constexpr const IID& iid() { return IID_IConfig; }
    virtual HRESULT get_AudiSize0(LONG* pVal) = 0;
    virtual HRESULT put_AudiSize0(LONG) = 0;
    virtual HRESULT get_AuditSize1(LONG* pVal) = 0;
    virtual HRESULT put_AuditSize1(LONG) = 0;
    virtual HRESULT get_AuditSize2(LONG* pVal) = 0;
    virtual HRESULT put_AuditSize2(LONG) = 0;

  protected:
    ~IConfig() = default;
};
