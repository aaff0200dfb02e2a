// Disk space and last event: not yet connected to the engine; every member answers E_NOTIMPL.
#include "agent/automation/agent.h"

HRESULT CAgent::GetDiskSpace(BSTR, BSTR, LONGLONG*, BSTR*, LONGLONG*) { return E_NOTIMPL; }

HRESULT CAgent::GetLastEventLog(BSTR, BSTR*) { return E_NOTIMPL; }
