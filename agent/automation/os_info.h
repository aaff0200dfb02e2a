/*
 * Declares COSInfo, a COM object over IOSInfo whose Name and Revision accessors read and write its
 * two private texts. Each object has its own pair of texts.
 */
#pragma once
// "Communicator.OSInfo": holds two texts that a client sets and reads back.
#include <string>

#include "agent/automation/communicator_ids.h"
#include "agent/automation/communicator_interfaces.h"
#include "platform/com/server/object.h"
#include "platform/com/server/registrar.h"
#include "platform/com/typelib/class_info.h"
#include "platform/com/typelib/dispatch.h"

class COSInfo
    : public com::server::object<COSInfo, com::dispatch_impl<IOSInfo, LIBID_Communicator>,
                                 com::provide_class_info_impl<LIBID_Communicator, CLSID_COSInfo>> {
  public:
    static const CLSID& class_id() { return CLSID_COSInfo; }
    static std::u16string friendly_name() { return u"COSInfo Object"; }
    static com::server::class_registration registration();
    static table_type interface_table();

    HRESULT get_Name(BSTR* pVal) override;
    HRESULT put_Name(BSTR value) override;
    HRESULT get_Revision(BSTR* pVal) override;
    HRESULT put_Revision(BSTR value) override;

  private:
    // Both start empty, so a get on an unset property returns a zero-length BSTR.
    std::u16string name_;
    std::u16string revision_;
};
