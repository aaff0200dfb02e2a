// Backup, exclusion and scheduled lists: not yet connected to the engine; every member answers
// E_NOTIMPL.
#include "agent/automation/agent.h"

HRESULT CAgent::AddToBackupList(BSTR) { return E_NOTIMPL; }

HRESULT CAgent::RemoveFromBackupList(BSTR) { return E_NOTIMPL; }

HRESULT CAgent::AddToExclusionList(BSTR) { return E_NOTIMPL; }

HRESULT CAgent::RemoveFromExclusionList(BSTR) { return E_NOTIMPL; }

HRESULT CAgent::AddToScheduledList(BSTR) { return E_NOTIMPL; }

HRESULT CAgent::RemoveFromScheduledList(BSTR) { return E_NOTIMPL; }

HRESULT CAgent::get_BackupList(BSTR*) { return E_NOTIMPL; }

HRESULT CAgent::put_BackupList(BSTR) { return E_NOTIMPL; }

HRESULT CAgent::get_ExclusionList(BSTR*) { return E_NOTIMPL; }

HRESULT CAgent::put_ExclusionList(BSTR) { return E_NOTIMPL; }

HRESULT CAgent::get_ScheduledBackupList(BSTR*) { return E_NOTIMPL; }

HRESULT CAgent::put_ScheduledBackupList(BSTR) { return E_NOTIMPL; }
