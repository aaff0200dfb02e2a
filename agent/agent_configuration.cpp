// Configuration getters: not yet connected to the engine. Configuration already hands
// out the object's own IConfiguration; the others answer E_NOTIMPL.
#include "agent/automation/agent.h"

HRESULT CAgent::get_Configuration(IConfiguration** pVal) {
    if (!pVal) return E_POINTER;
    return QueryInterface(IID_IConfiguration, reinterpret_cast<void**>(pVal));
}

HRESULT CAgent::get_LocalBackupLocation(BSTR*) { return E_NOTIMPL; }

HRESULT CAgent::get_ServerAddress(BSTR*) { return E_NOTIMPL; }

HRESULT CAgent::get_BackupName(BSTR*) { return E_NOTIMPL; }
