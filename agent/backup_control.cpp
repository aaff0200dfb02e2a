// Backup control: not yet connected to the engine; every member answers E_NOTIMPL.
#include "agent/automation/agent.h"

HRESULT CAgent::PerformInitialBackup() { return E_NOTIMPL; }

HRESULT CAgent::HideTrayIcon() { return E_NOTIMPL; }

HRESULT CAgent::AbortQueue(BSTR) { return E_NOTIMPL; }

HRESULT CAgent::PerformInitialBackupForFolder(BSTR) { return E_NOTIMPL; }

HRESULT CAgent::PauseBackup() { return E_NOTIMPL; }

HRESULT CAgent::ResumeRemoteBackup() { return E_NOTIMPL; }

HRESULT CAgent::PauseRemoteBackup() { return E_NOTIMPL; }

HRESULT CAgent::TestBackendServer() { return E_NOTIMPL; }
