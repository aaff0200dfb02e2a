/*
 * Implements "Communicator.Config": registration under the ProgIDs "Communicator.Config.1" and
 * "Communicator.Config" with apartment threading, an interface table with IConfig as its one dual
 * interface plus class information, and six accessors that only return S_OK.
 */
#include "agent/automation/config.h"

#include "agent/automation/class_info_table.h"

com::server::class_registration CConfig::registration() {
    return {CLSID_CConfig, u"Communicator.Config.1", u"Communicator.Config", u"apartment",
            LIBID_Communicator};
}

CConfig::table_type CConfig::interface_table() {
    return single_dual_interface_table<
        CConfig, IConfig, com::provide_class_info_impl<LIBID_Communicator, CLSID_CConfig>>();
}

HRESULT CConfig::get_AudiSize0(LONG*) { return S_OK; }
HRESULT CConfig::put_AudiSize0(LONG) { return S_OK; }
HRESULT CConfig::get_AuditSize1(LONG*) { return S_OK; }
HRESULT CConfig::put_AuditSize1(LONG) { return S_OK; }
HRESULT CConfig::get_AuditSize2(LONG*) { return S_OK; }
HRESULT CConfig::put_AuditSize2(LONG) { return S_OK; }
