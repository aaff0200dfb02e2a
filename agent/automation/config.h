/*
 * Declares the COM class CConfig on the server object template, with dispatch over IConfig and
 * class information as its bases. Static members give its class id, friendly name, registration
 * and interface table.
 */
#pragma once
// "Communicator.Config": answers its three numbers without holding anything.
#include <string>

#include "agent/automation/communicator_ids.h"
#include "agent/automation/communicator_interfaces.h"
#include "platform/com/server/object.h"
#include "platform/com/server/registrar.h"
#include "platform/com/typelib/class_info.h"
#include "platform/com/typelib/dispatch.h"

// The bases supply dispatch and IProvideClassInfo, but interface_table decides what QueryInterface
// answers: the tests see IConfig, IDispatch and IProvideClassInfo, and not IProvideClassInfo2.
class CConfig
    : public com::server::object<CConfig, com::dispatch_impl<IConfig, LIBID_Communicator>,
                                 com::provide_class_info_impl<LIBID_Communicator, CLSID_CConfig>> {
  public:
    static const CLSID& class_id() { return CLSID_CConfig; }
    static std::u16string friendly_name() { return u"CConfig Object"; }
    static com::server::class_registration registration();
    static table_type interface_table();

    // Gets leave the caller's variable as it was; puts ignore the value.
    HRESULT get_AudiSize0(LONG* pVal) override;
    HRESULT put_AudiSize0(LONG value) override;
    HRESULT get_AuditSize1(LONG* pVal) override;
    HRESULT put_AuditSize1(LONG value) override;
    HRESULT get_AuditSize2(LONG* pVal) override;
    HRESULT put_AuditSize2(LONG value) override;
};
