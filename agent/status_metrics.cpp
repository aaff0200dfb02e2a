// Space figures and the status record: not yet connected to the engine; every member answers
// E_NOTIMPL.
#include "agent/automation/agent.h"

HRESULT CAgent::put_RemoteSpaceUsed(LONGLONG) { return E_NOTIMPL; }

HRESULT CAgent::get_LocalSpaceAllocated(LONGLONG*) { return E_NOTIMPL; }

HRESULT CAgent::get_LocalSpaceUsed(LONGLONG*) { return E_NOTIMPL; }

HRESULT CAgent::get_RemoteSpaceAllocated(LONGLONG*) { return E_NOTIMPL; }

HRESULT CAgent::put_RemoteSpaceAllocated(LONGLONG) { return E_NOTIMPL; }

HRESULT CAgent::get_RemoteSpaceUsed(LONGLONG*) { return E_NOTIMPL; }

HRESULT CAgent::get_RemoteSpaceUsedWithoutVersion(LONGLONG*) { return E_NOTIMPL; }

HRESULT CAgent::GetStatusInformation(StatusInformation*) { return E_NOTIMPL; }

HRESULT CAgent::get_RemoteNoOfVersion(LONGLONG*) { return E_NOTIMPL; }

HRESULT CAgent::put_RemoteNoOfVersion(LONGLONG) { return E_NOTIMPL; }
