// Thread and replication information: not yet connected to the engine; every member answers
// E_NOTIMPL.
#include "agent/automation/agent.h"

HRESULT CAgent::GetLocalThreadInformation(ThreadInformation*) { return E_NOTIMPL; }

HRESULT CAgent::GetRemoteThreadInformation(ThreadInformation*) { return E_NOTIMPL; }

HRESULT CAgent::GetRestoreThreadInformation(ThreadInformation*) { return E_NOTIMPL; }

HRESULT CAgent::GetScannerThreadInformation(ThreadInformation*) { return E_NOTIMPL; }

HRESULT CAgent::GetScheduleThreadInformation(ThreadInformation*) { return E_NOTIMPL; }

HRESULT CAgent::GetPurgeThreadInformation(ThreadInformation*) { return E_NOTIMPL; }

HRESULT CAgent::GetLastLog(ReplicationInformation*) { return E_NOTIMPL; }

HRESULT CAgent::GetAllThreadInformation(ThreadInformation**, INT*) { return E_NOTIMPL; }
