// Restore: not yet connected to the engine; every member answers E_NOTIMPL.
#include "agent/automation/agent.h"

HRESULT CAgent::RestoreLocalFile(BSTR, BSTR) { return E_NOTIMPL; }

HRESULT CAgent::RestoreRemoteFile(BSTR, BSTR) { return E_NOTIMPL; }

HRESULT CAgent::RestoreLocalFileVersion(BSTR, BSTR, INT) { return E_NOTIMPL; }

HRESULT CAgent::RestoreRemoteFileVersion(BSTR, BSTR, INT) { return E_NOTIMPL; }

HRESULT CAgent::RestoreDeletedFiles(BSTR, BSTR) { return E_NOTIMPL; }
