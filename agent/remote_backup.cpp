// Remote backup location, credentials and encryption: not yet connected to the engine; every member
// answers E_NOTIMPL.
#include "agent/automation/agent.h"

HRESULT CAgent::EnableScheduledBackup() { return E_NOTIMPL; }

HRESULT CAgent::DisableScheduledBackup() { return E_NOTIMPL; }

HRESULT CAgent::EnableRemoteBackup() { return E_NOTIMPL; }

HRESULT CAgent::DisableRemoteBackup() { return E_NOTIMPL; }

HRESULT CAgent::SetDefaultCredentials() { return E_NOTIMPL; }

HRESULT CAgent::EnableEncryption(BSTR) { return E_NOTIMPL; }

HRESULT CAgent::get_EncryptedPassword(BSTR*) { return E_NOTIMPL; }

HRESULT CAgent::put_EncryptedPassword(BSTR) { return E_NOTIMPL; }

HRESULT CAgent::set_passwordfile_for_encryption(BSTR, BSTR) { return E_NOTIMPL; }

HRESULT CAgent::SetRemoteBackupLocation(BSTR, BSTR) { return E_NOTIMPL; }

HRESULT CAgent::get_Username(BSTR*) { return E_NOTIMPL; }

HRESULT CAgent::put_Username(BSTR) { return E_NOTIMPL; }

HRESULT CAgent::get_Password(BSTR*) { return E_NOTIMPL; }

HRESULT CAgent::put_Password(BSTR) { return E_NOTIMPL; }

HRESULT CAgent::get_UserLoginName(BSTR*) { return E_NOTIMPL; }

HRESULT CAgent::put_UserLoginName(BSTR) { return E_NOTIMPL; }
