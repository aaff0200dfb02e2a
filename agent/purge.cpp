// Purge: not yet connected to the engine; every member answers E_NOTIMPL.
#include "agent/automation/agent.h"

HRESULT CAgent::PurgeFile(BSTR, LONG) { return E_NOTIMPL; }

HRESULT CAgent::PurgeRemoteFileVersion(BSTR, INT) { return E_NOTIMPL; }
