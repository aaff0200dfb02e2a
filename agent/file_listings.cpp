// File listings and protection status: not yet connected to the engine; every member answers
// E_NOTIMPL.
#include "agent/automation/agent.h"

HRESULT CAgent::GetLocalDirectoryListingString(BSTR, BSTR*) { return E_NOTIMPL; }

HRESULT CAgent::GetRemoteDirectoryListingString(BSTR, BSTR*) { return E_NOTIMPL; }

HRESULT CAgent::GetFileStatusLocal(BSTR, INT*) { return E_NOTIMPL; }

HRESULT CAgent::GetFileStatusRemote(BSTR, INT*) { return E_NOTIMPL; }

HRESULT CAgent::GetDirectoryStatusLocal(BSTR, INT*) { return E_NOTIMPL; }

HRESULT CAgent::GetDirectoryStatusRemote(BSTR, INT*) { return E_NOTIMPL; }
