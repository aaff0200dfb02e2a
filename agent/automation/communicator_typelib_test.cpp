// Every member of the Communicator library as a client sees it through ITypeInfo:
// DISPID, kind, name, parameters with their names, types and directions, and help
// string, in virtual table order, one text per member.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/automation/communicator_ids.h"
#include "agent/automation/communicator_typelib.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/typelib/type_library.h"
#include "platform/text/text.h"

namespace {

// One interface's expected view: the name GetDocumentation must give, the IID it is looked up by,
// and one text per function index, in index order.
struct interface_members {
    const char16_t* name;
    IID iid;
    // A put's value parameter shows a type and direction but no name, as in "53 put
    // EncryptedPassword(BSTR in)", because member_text fetches no names for puts. A member without
    // parameters reads "(none)".
    std::vector<std::u16string> members;  // DISPID kind name(parameters) "help string"
};

// clang-format off
const std::vector<interface_members>& expected_members() {
    // Built once, on first use. The order of interfaces does not matter, since each is found by
    // IID. The order inside each list must match the function indices exactly, because the whole
    // vectors are compared. A get and put pair shares one DISPID, as 27 does for BackupList.
    static const std::vector<interface_members> table = {
    {u"IAgent", IID_IAgent,
     {
         u"7 method GetLocalDirectoryListing(strDirectory: BSTR in; data: BSTR* out, retval) \"method GetLocalDirectoryListing\"",
         u"17 method GetLocalDirectoryListingString(bstrDirectory: BSTR in; pbstrFileList: BSTR* out, retval) \"method GetLocalDirectoryListingString\"",
         u"9 method GetRemoteDirectoryListingString(bstrDirectory: BSTR in; pbstrFileList: BSTR* out, retval) \"method GetRemoteDirectoryListingString\"",
         u"25 method GetFileStatusLocal(bstrFile: BSTR in; iStatus: int* out, retval) \"method GetFileStatusLocal\"",
         u"26 method GetFileStatusRemote(bstrFile: BSTR in; iStatus: int* out, retval) \"method GetFileStatusRemote\"",
         u"3 method AddToBackupList(value: BSTR in) \"method AddToBackupList\"",
         u"29 method RemoveFromBackupList(bstrValue: BSTR in) \"method RemoveFromBackupList\"",
         u"30 method AddToExclusionList(bstrValue: BSTR in) \"method AddToExclusionList\"",
         u"31 method RemoveFromExclusionList(bstrValue: BSTR in) \"method RemoveFromExclusionList\"",
         u"18 method PerformInitialBackup(none) \"method PerformInitialBackup\"",
         u"19 method RestoreLocalFile(bstrFileToRestore: BSTR in; bstrRestoreDestination: BSTR in) \"method RestoreLocalFile\"",
         u"10 method RestoreRemoteFile(bstrFileToRestore: BSTR in; bstrRestoreDestination: BSTR in) \"method RestoreRemoteFile\"",
         u"36 method RestoreLocalFileVersion(bstrFileToRestore: BSTR in; bstrRestoreDestination: BSTR in; nVersion: int in) \"method RestoreLocalFileVersion\"",
         u"37 method RestoreRemoteFileVersion(bstrFileToRestore: BSTR in; bstrRestoreDestination: BSTR in; nVersion: int in) \"method RestoreRemoteFileVersion\"",
         u"32 get Configuration(pVal: IConfiguration** out, retval) \"property Configuration\"",
         u"33 get Status(pVal: iStatus** out, retval) \"property Status\"",
         u"34 get StatusVariant(pVal: IStatusVariant** out, retval) \"property StatusVariant\"",
         u"35 get CredentialSupport(pVal: ICredentialSupport** out, retval) \"property CredentialSupport\"",
         u"38 method GetDirectoryStatusLocal(bstrDirectory: BSTR in; iStatus: int* out, retval) \"method GetDirectoryStatusLocal\"",
         u"39 method GetDirectoryStatusRemote(bstrDirectory: BSTR in; iStatus: int* out, retval) \"method GetDirectoryStatusRemote\"",
         u"40 method HideTrayIcon(none) \"method HideTrayIcon\"",
         u"41 method AddToScheduledList(bstrValue: BSTR in) \"method AddToScheduledList\"",
         u"42 method RemoveFromScheduledList(bstrValue: BSTR in) \"method RemoveFromScheduledList\"",
         u"43 method EnableScheduledBackup(none) \"method EnableScheduledBackup\"",
         u"44 method DisableScheduledBackup(none) \"method DisableScheduledBackup\"",
         u"45 method EnableRemoteBackup(none) \"method EnableScheduledBackup\"",
         u"46 method DisableRemoteBackup(none) \"method DisableScheduledBackup\"",
         u"47 method SetDefaultCredentials(none) \"method SetDefaultCredentials\"",
         u"48 method AbortQueue(nVersion: BSTR in) \"method AbortQueue\"",
         u"49 method PerformInitialBackupForFolder(list: BSTR in) \"method PerformInitialBackupForFolder\"",
         u"50 method PauseBackup(none) \"method PauseBackup\"",
         u"51 put RemoteSpaceUsed(int64 in) \"property RemoteSpaceUsed\"",
         u"52 method EnableEncryption(bstrValue: BSTR in) \"method EnableEncryption\"",
         u"53 get EncryptedPassword(pVal: BSTR* out, retval) \"property EncryptedPassword\"",
         u"53 put EncryptedPassword(BSTR in) \"property EncryptedPassword\"",
         u"54 method set_passwordfile_for_encryption(bstruseranme: BSTR in; bstrpassword: BSTR in) \"method set_passwordfile_for_encryption\"",
         u"55 method ResumeRemoteBackup(none) \"method ResumeRemoteBackup\"",
         u"56 method PauseRemoteBackup(none) \"method PauseRemoteBackup\"",
         u"57 method PurgeFile(bstrValue: BSTR in; bFolder: long in) \"method PurgeFile\"",
         u"58 method PurgeRemoteFileVersion(bstrValue: BSTR in; version: int in) \"method PurgeRemoteFileVersion\"",
         u"59 method GetDiskSpace(bstrTimeStamp: BSTR in; bstrLogPath: BSTR in; plDiskSpace: int64* out; pbstrlastFile: BSTR* out; plLastFileSize: int64* out) \"method GetDiskSpace\"",
         u"60 method TestBackendServer(none) \"method TestBackendServer\"",
         u"84 method RestoreDeletedFiles(bstrDirectory: BSTR in; bstrRestoreDestination: BSTR in) \"method RestoreDeletedFiles\"",
         u"85 method GetLastEventLog(bstrLogPath: BSTR in; bstrLastEventLog: BSTR* out) \"method GetLastEventLog\"",
     }},
    {u"IConfiguration", IID_IConfiguration,
     {
         u"4 get LocalBackupLocation(pVal: BSTR* out, retval) \"Gets the local directory for realtime backup\"",
         u"15 get ServerAddress(pVal: BSTR* out, retval) \"Gets the server address for remote backup \"",
         u"11 get BackupName(pVal: BSTR* out, retval) \"Gets the name of the backup\"",
         u"16 method SetRemoteBackupLocation(bstrServerAddress: BSTR in; bstrBackupName: BSTR in) \"To set parameters for remote backup\"",
         u"27 get BackupList(pVal: BSTR* out, retval) \"Gets list of items and patterns to be backed up\"",
         u"27 put BackupList(BSTR in) \"Sets list of items and patterns to be backed up\"",
         u"28 get ExclusionList(pVal: BSTR* out, retval) \"Gets the list of items and patters that are to be excluded from the backup list\"",
         u"28 put ExclusionList(BSTR in) \"Sets the list of items and patters that are to be excluded from the backup list\"",
         u"29 get ScheduledBackupList(pVal: BSTR* out, retval) \"property ScheduledBackupList\"",
         u"29 put ScheduledBackupList(BSTR in) \"property ScheduledBackupList\"",
     }},
    {u"iStatus", IID_iStatus,
     {
         u"20 get LocalSpaceAllocated(pVal: int64* out, retval) \"Gets the size storage space allocated locally\"",
         u"21 get LocalSpaceUsed(pVal: int64* out, retval) \"Gets the size storage space used locally\"",
         u"22 get RemoteSpaceAllocated(pVal: int64* out, retval) \"Gets the size storage space allocated on the remote server\"",
         u"22 put RemoteSpaceAllocated(int64 in) \"Sets the size storage space allocated on the remote server\"",
         u"23 get RemoteSpaceUsed(pVal: int64* out, retval) \"Gets the size storage space used on the remote server\"",
         u"24 get RemoteSpaceUsedWithoutVersion(pVal: int64* out, retval) \"Gets the size storage space used on the remote server excluding versions\"",
         u"32 method GetStatusInformation(pVal: StatusInformation* out, retval) \"Gets Status Information\"",
         u"33 method GetLocalThreadInformation(pThreadInfo: ThreadInformation* out, retval) \"method GetLocalThreadInformation\"",
         u"34 method GetRemoteThreadInformation(pThreadInfo: ThreadInformation* out, retval) \"method GetRemoteThreadInformation\"",
         u"35 method GetRestoreThreadInformation(pThreadInfo: ThreadInformation* out, retval) \"method GetRestoreThreadInformation\"",
         u"36 method GetScannerThreadInformation(pThreadInfo: ThreadInformation* out, retval) \"method GetScannerThreadInformation\"",
         u"39 method GetScheduleThreadInformation(pThreadInfo: ThreadInformation* out, retval) \"method GetScheduleThreadInformation\"",
         u"80 method GetPurgeThreadInformation(pThreadInfo: ThreadInformation* out, retval) \"method GetPurgeThreadInformation\"",
         u"37 method GetLastLog(pReplicationInfo: ReplicationInformation* out, retval) \"method GetLastLog\"",
         u"38 get RemoteNoOfVersion(pVal: int64* out, retval) \"property RemoteNoOfVersion\"",
         u"38 put RemoteNoOfVersion(int64 in) \"property RemoteNoOfVersion\"",
         u"81 method GetAllThreadInformation(ppThredaInformation: ThreadInformation** out; pnLength: int* out) \"method GetAllThreadInformation\"",
     }},
    {u"IStatusVariant", IID_IStatusVariant,
     {
         u"20 get LocalSpaceAllocated(pVal: int64* out, retval) \"property LocalSpaceAllocated\"",
         u"21 get LocalSpaceUsed(pVal: int64* out, retval) \"property LocalSpaceUsed\"",
         u"22 get RemoteSpaceAllocated(pVal: int64* out, retval) \"property RemoteSpaceAllocated\"",
         u"22 put RemoteSpaceAllocated(int64 in) \"property RemoteSpaceAllocated\"",
         u"23 get RemoteSpaceUsed(pVal: int64* out, retval) \"property GetRemoteSpaceUsed\"",
         u"24 get RemoteSpaceUsedWithoutVersion(pVal: int64* out, retval) \"property GetRemoteSpaceUsedWithoutVersion\"",
         u"32 method GetStatusInformation(pVal: VARIANT* out, retval) \"method GetStatus\"",
         u"33 method GetLocalThreadInformation(pThreadInfo: VARIANT* out, retval) \"method GetLocalThreadInformation\"",
         u"34 method GetRemoteThreadInformation(pThreadInfo: VARIANT* out, retval) \"method GetRemoteThreadInformation\"",
         u"35 method GetRestoreThreadInformation(pThreadInfo: VARIANT* out, retval) \"method GetRestoreThreadInformation\"",
         u"36 method GetScannerThreadInformation(pThreadInfo: VARIANT* out, retval) \"method GetScannerThreadInformation\"",
         u"38 method GetScheduleThreadInformation(pThreadInfo: VARIANT* out, retval) \"method GetScheduleThreadInformation\"",
         u"37 method GetLastLog(pReplicationInfo: VARIANT* out, retval) \"method GetLastLog\"",
     }},
    {u"ICredentialSupport", IID_ICredentialSupport,
     {
         u"12 get Username(pVal: BSTR* out, retval) \"property Username\"",
         u"12 put Username(BSTR in) \"property Username\"",
         u"13 get Password(pVal: BSTR* out, retval) \"property Password\"",
         u"13 put Password(BSTR in) \"property Password\"",
         u"14 get UserLoginName(pVal: BSTR* out, retval) \"property UserLoginName\"",
         u"14 put UserLoginName(BSTR in) \"property UserLoginName\"",
     }},
    {u"IOSInfo", IID_IOSInfo,
     {
         u"1 get Name(pVal: BSTR* out, retval) \"property Name\"",
         u"1 put Name(BSTR in) \"property Name\"",
         u"2 get Revision(pVal: BSTR* out, retval) \"property Revision\"",
         u"2 put Revision(BSTR in) \"property Revision\"",
     }},
    {u"IConfig", IID_IConfig,
     {
         u"1 get AudiSize0(pVal: long* out, retval) \"property AudiSize0\"",
         u"1 put AudiSize0(long in) \"property AudiSize0\"",
         u"2 get AuditSize1(pVal: long* out, retval) \"property AuditSize1\"",
         u"2 put AuditSize1(long in) \"property AuditSize1\"",
         u"3 get AuditSize2(pVal: long* out, retval) \"property AuditSize2\"",
         u"3 put AuditSize2(long in) \"property AuditSize2\"",
     }},
    };
    return table;
}
// clang-format on

std::u16string type_text(ITypeInfo* info, const TYPEDESC& type) {
    // Pointers recurse: BSTR* is VT_PTR over VT_BSTR, giving "BSTR" + "*". IConfiguration** is two
    // VT_PTR levels over a user-defined type, giving "IConfiguration**".
    switch (type.vt) {
        case VT_PTR:
            return type_text(info, *type.lptdesc) + u"*";
        case VT_BSTR:
            return u"BSTR";
        case VT_INT:
            return u"int";
        case VT_I4:
            return u"long";
        case VT_I8:
            return u"int64";
        case VT_VARIANT:
            return u"VARIANT";
        // Records and interfaces are shown by the name of the type info they refer to, such as
        // StatusInformation or IConfiguration.
        case VT_USERDEFINED: {
            com::com_ptr<ITypeInfo> target;
            com::bstr name;
            // A failed lookup yields a marker instead of stopping the test, so the wrong member
            // shows up in the compared text.
            if (FAILED(info->GetRefTypeInfo(type.hreftype, target.put())) ||
                FAILED(target->GetDocumentation(MEMBERID_NIL, name.out(), nullptr, nullptr,
                                                nullptr)))
                return u"(unresolved)";
            return name.str();
        }
        // Any other VARTYPE is shown by its number, so an unexpected type can never match a table
        // entry.
        default:
            return u"(vt " + platform::text::utf8_to_utf16(std::to_string(type.vt)) + u")";
    }
}

// Check order matters. A parameter flagged both out and retval reads "out, retval". A parameter
// with neither the in nor the out flag still reads "in".
std::u16string direction_text(USHORT flags) {
    if (flags & PARAMFLAG_FRETVAL) return u"out, retval";
    if ((flags & PARAMFLAG_FIN) && (flags & PARAMFLAG_FOUT)) return u"in, out";
    if (flags & PARAMFLAG_FOUT) return u"out";
    return u"in";
}

// Property put-by-reference and any other kind read "(other)", which no table entry contains.
std::u16string kind_text(INVOKEKIND kind) {
    if (kind == INVOKE_FUNC) return u"method";
    if (kind == INVOKE_PROPERTYGET) return u"get";
    if (kind == INVOKE_PROPERTYPUT) return u"put";
    return u"(other)";
}

// One member in the form of the table above.
std::u16string member_text(ITypeInfo* info, IFuncDocumentation* docs, UINT index) {
    // The FUNCDESC belongs to the type info and must be handed back with ReleaseFuncDesc. Every
    // field needed is read before the release below.
    FUNCDESC* func = nullptr;
    // A failure becomes a marker text, so one bad index shows up as one wrong element rather than
    // an abort.
    if (FAILED(info->GetFuncDesc(index, &func))) return u"(no FUNCDESC)";
    com::bstr name, help;
    // Its HRESULT is not checked. Any difference in name or help appears in the compared text
    // instead.
    docs->GetFuncDocumentation(index, name.out(), help.out());
    // A put's value parameter has no name; GetNames answers with the get's names.
    std::vector<std::u16string> names;
    if (func->invkind != INVOKE_PROPERTYPUT) {
        // GetNames gives the member's name first, then its parameters' names. The largest member
        // here, GetDiskSpace, needs six of the 16 slots.
        BSTR raw[16] = {};
        UINT count = 0;
        info->GetNames(func->memid, raw, 16, &count);
        for (UINT i = 0; i < count; ++i) {
            // Each BSTR filled in by GetNames belongs to the caller, so it is copied and then
            // freed.
            names.emplace_back(com::bstr_view(raw[i]));
            SysFreeString(raw[i]);
        }
    }
    std::u16string params;
    for (SHORT i = 0; i < func->cParams; ++i) {
        const ELEMDESC& p = func->lprgelemdescParam[i];
        if (!params.empty()) params += u"; ";
        // names[0] is the member's own name, so parameter i takes names[i + 1]: for GetDiskSpace,
        // i = 0 gives "bstrTimeStamp". The bound check leaves a parameter unnamed when fewer names
        // came back, as for every put, where names stays empty.
        if (static_cast<std::size_t>(i) + 1 < names.size()) params += names[i + 1] + u": ";
        params += type_text(info, p.tdesc) + u" " + direction_text(p.paramdesc.wParamFlags);
    }
    // The text is DISPID in decimal, then kind, then name, then the parameters in brackets, then
    // the quoted help string. An empty parameter list becomes "none", as in
    // PerformInitialBackup(none).
    const std::u16string text = platform::text::utf8_to_utf16(std::to_string(func->memid)) + u" " +
                                kind_text(func->invkind) + u" " + name.str() + u"(" +
                                (params.empty() ? u"none" : params) + u") \"" + help.str() + u"\"";
    const bool returns_hresult = func->elemdescFunc.tdesc.vt == VT_HRESULT;
    // A dual interface's virtual table starts with IUnknown's 3 and IDispatch's 4 entries.
    // Function index 0 must therefore sit at 7 * sizeof(void*), which is byte 56 with 8-byte
    // pointers, and index 1 at 64. This ties the table's order to the virtual table.
    const bool in_slot = func->oVft == static_cast<SHORT>((7 + index) * sizeof(void*));
    info->ReleaseFuncDesc(func);
    // Both checks are appended to the same compared string instead of asserted separately, so the
    // report names the member. A non-HRESULT return is reported ahead of a wrong slot.
    if (!returns_hresult) return text + u" (not HRESULT)";
    if (!in_slot) return text + u" (out of its slot)";
    return text;
}

TEST(CommunicatorTypeLibrary, EveryMemberOfEveryInterfaceAsClientsSeeIt) {
    com::com_ptr<ITypeLib> library;
    // The library is built in memory from communicator_typelib()'s description on each run, not
    // loaded from a file.
    ASSERT_EQ(com::create_type_library(communicator_typelib(), library.put()), S_OK);
    for (const interface_members& expected : expected_members()) {
        const std::string interface_name = platform::text::utf16_to_utf8(expected.name);
        // Labels every failure below with the interface it belongs to.
        SCOPED_TRACE(interface_name);
        com::com_ptr<ITypeInfo> info;
        ASSERT_EQ(library->GetTypeInfoOfGuid(expected.iid, info.put()), S_OK);
        com::bstr name;
        ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.out(), nullptr, nullptr, nullptr),
                  S_OK);
        // Names compare exactly, case included: "iStatus" is lowercase in the library.
        EXPECT_EQ(name.str(), expected.name);

        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        // cFuncs is copied out because attr must not be read after ReleaseTypeAttr.
        const UINT functions = attr->cFuncs;
        // The type info found by IID must be a dispinterface marked dual and usable by automation
        // clients.
        EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
        EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
        EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
        info->ReleaseTypeAttr(attr);

        com::com_ptr<IFuncDocumentation> docs;
        ASSERT_EQ(info.query(docs), S_OK);
        std::vector<std::string> actual;
        // One text per function index from 0 to cFuncs - 1, so a member that is missing or extra
        // changes the vector's length.
        for (UINT i = 0; i < functions; ++i)
            actual.push_back(platform::text::utf16_to_utf8(member_text(info.get(), docs.get(), i)));
        std::vector<std::string> wanted;
        for (const std::u16string& member : expected.members)
            wanted.push_back(platform::text::utf16_to_utf8(member));
        // Comparing whole vectors makes gtest print both lists on any difference, whether in
        // count, order or text.
        EXPECT_EQ(actual, wanted);
    }
}

}  // namespace
