/*
 * Copies engine status, thread and replication records into automation records. Each `fill_record`
 * fills a zero-initialised local record: first all texts through `fill_texts`, then the numbers.
 * It writes the local record to `to` only after every text is allocated, so a failed fill leaves
 * `to` as it was. The texts then belong to the caller; `free_texts` releases those of a
 * `ThreadInformation`.
 */
#include "agent/record_texts.h"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace {

using text_field = std::pair<BSTR*, std::u16string_view>;

// Allocates the texts in list order and stops at the first allocation that returns null. It then
// frees and nulls every target in the list, including those not yet reached. That works only
// because callers pass targets of a zero-initialised record, and SysFreeString ignores null. For
// example, if the fourth of ten fails, the first three are freed, all ten end null and the result
// is E_OUTOFMEMORY.
HRESULT fill_texts(std::initializer_list<text_field> fields) {
    for (const auto& [target, text] : fields) {
        *target = com::alloc_bstr(text);
        if (*target != nullptr) continue;
        for (const auto& [allocated, unused] : fields) {
            SysFreeString(*allocated);
            *allocated = nullptr;
        }
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace

HRESULT fill_record(const bf::parameters_status& from, StatusInformation& to) {
    StatusInformation record{};
    const HRESULT hr = fill_texts({{&record.LocalStatus, from.LocalStatus},
                                   {&record.RemoteStatus, from.RemoteStatus},
                                   {&record.VaultStatus, from.VaultStatus},
                                   {&record.BackupStatus, from.BackupStatus},
                                   {&record.BackupLast, from.BackupLast},
                                   {&record.BackupSchedule, from.BackupSchedule},
                                   {&record.LocalPool, from.LocalPool},
                                   {&record.ServerPool, from.ServerPool},
                                   {&record.ServerPoolActive, from.ServerPoolActive},
                                   {&record.ServerPoolVersions, from.ServerPoolVersions}});
    // Returning here, before `to = record`, keeps the caller's record untouched. The local
    // record's texts are already freed and null.
    if (FAILED(hr)) return hr;
    record.BackupBytesInUse = from.BackupBytesInUse;
    record.BackupBytesPending = from.BackupBytesPending;
    record.BackupPercent = from.BackupPercent;
    record.LocalProtected = from.LocalProtected;
    record.LocalPending = from.LocalPending;
    record.RemoteProtected = from.RemoteProtected;
    record.RemotePending = from.RemotePending;
    record.VaultProtected = from.VaultProtected;
    record.VaultPending = from.VaultPending;
    // A member-wise copy: the BSTRs move to the caller's record as they are, and any texts `to`
    // held before are overwritten, not freed.
    to = record;
    return S_OK;
}

HRESULT fill_record(const bf::parameters_thread_status& from, ThreadInformation& to) {
    ThreadInformation record{};
    const HRESULT hr = fill_texts({{&record.Name, from.name},
                                   {&record.Status, from.status},
                                   {&record.Source, from.src},
                                   {&record.Size, from.size},
                                   {&record.Action, from.action}});
    if (FAILED(hr)) return hr;
    record.Priority = from.priority;
    record.ProtectedFiles = from.nprotected;
    record.PendingFiles = from.npending;
    record.Percent = from.percent;
    to = record;
    return S_OK;
}

HRESULT fill_record(const bf::parameters_replication_status& from, ReplicationInformation& to) {
    ReplicationInformation record{};
    const HRESULT hr = fill_texts({{&record.When, from.when},
                                   {&record.LastStatus, from.lastStatus},
                                   {&record.Action, from.action},
                                   {&record.Source, from.src},
                                   {&record.Destination, from.dst},
                                   {&record.Retain, from.retain}});
    if (FAILED(hr)) return hr;
    record.Size = from.size;
    record.Time = from.time;
    record.Id = from.id;
    record.Priority = from.priority;
    to = record;
    return S_OK;
}

// Frees the five text fields of the record and sets each to null. Calling it again on the same
// record only passes nulls to SysFreeString.
void free_texts(ThreadInformation& record) {
    for (BSTR* text : {&record.Name, &record.Status, &record.Source, &record.Size, &record.Action}) {
        SysFreeString(*text);
        *text = nullptr;
    }
}
