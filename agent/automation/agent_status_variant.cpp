// IStatusVariant hands script callers the records of the iStatus methods of the same
// names, packed in VARIANTs.
#include "agent/automation/agent.h"
#include "agent/automation/agent_guard.h"
#include "agent/automation/record_variant.h"

// The lambda's call picks the iStatus overload by its argument type, so it is not recursion, and a
// subclass's override of that overload is what gets packed. The test expects VT_RECORD in the
// VARIANT on success and VT_EMPTY when the iStatus method fails.
HRESULT CAgent::GetStatusInformation(VARIANT* pVal) {
    return record_in_variant<StatusInformation>(
        GUID_StatusInformation, pVal,
        [this](StatusInformation* r) { return GetStatusInformation(r); });
}

HRESULT CAgent::GetLocalThreadInformation(VARIANT* pThreadInfo) {
    return record_in_variant<ThreadInformation>(
        GUID_ThreadInformation, pThreadInfo,
        [this](ThreadInformation* r) { return GetLocalThreadInformation(r); });
}

// All five thread methods pack the same record type under GUID_ThreadInformation. Only the lambda
// tells them apart. The purge thread has no VARIANT form here.
HRESULT CAgent::GetRemoteThreadInformation(VARIANT* pThreadInfo) {
    return record_in_variant<ThreadInformation>(
        GUID_ThreadInformation, pThreadInfo,
        [this](ThreadInformation* r) { return GetRemoteThreadInformation(r); });
}

HRESULT CAgent::GetRestoreThreadInformation(VARIANT* pThreadInfo) {
    return record_in_variant<ThreadInformation>(
        GUID_ThreadInformation, pThreadInfo,
        [this](ThreadInformation* r) { return GetRestoreThreadInformation(r); });
}

HRESULT CAgent::GetScannerThreadInformation(VARIANT* pThreadInfo) {
    return record_in_variant<ThreadInformation>(
        GUID_ThreadInformation, pThreadInfo,
        [this](ThreadInformation* r) { return GetScannerThreadInformation(r); });
}

HRESULT CAgent::GetScheduleThreadInformation(VARIANT* pThreadInfo) {
    return record_in_variant<ThreadInformation>(
        GUID_ThreadInformation, pThreadInfo,
        [this](ThreadInformation* r) { return GetScheduleThreadInformation(r); });
}

HRESULT CAgent::GetLastLog(VARIANT* pReplicationInfo) {
    // The check comes before the prompt step, so a null out-pointer makes no engine call.
    if (pReplicationInfo == nullptr) return E_POINTER;
    // Script callers' prompts are answered first, as well as by the iStatus form.
    const HRESULT prompts = agent_guard([&] {
        answer_engine_prompts();
        return S_OK;
    });
    // If the prompt step fails, the VARIANT is still initialised, so the caller gets VT_EMPTY and
    // the prompt HRESULT rather than a stale value.
    if (FAILED(prompts)) {
        VariantInit(pReplicationInfo);
        return prompts;
    }
    // The record is packed only after the prompts are answered, as in the other methods.
    return record_in_variant<ReplicationInformation>(
        GUID_ReplicationInformation, pReplicationInfo,
        [this](ReplicationInformation* r) { return GetLastLog(r); });
}
