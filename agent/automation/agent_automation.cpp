/*
 * Builds the agent, registers its class under the versioned and plain ProgIDs with apartment
 * threading, and hands out the status, variant and credential interfaces of this same object
 * through QueryInterface.
 */
#include "agent/automation/agent.h"

namespace {

template <class I>
HRESULT own_interface(CAgent& agent, I** out) {
    // A null out pointer gets E_POINTER before the object is asked for I's IID.
    if (!out) return E_POINTER;
    return agent.QueryInterface(I::iid(), reinterpret_cast<void**>(out));
}

}  // namespace

CAgent::CAgent() {
    // Runs before the connection points are added, so logging and credentials exist from
    // construction on.
    start_up();
    // Clients may advise on both; the agent announces nothing on either.
    add_connection_point(IID_IPropertyNotifySink);
    add_connection_point(DIID__IAgentEvents);
}

com::server::class_registration CAgent::registration() {
    return {CLSID_CAgent, u"Communicator.Agent.1", u"Communicator.Agent", u"apartment",
            LIBID_Communicator};
}

HRESULT CAgent::GetLocalDirectoryListing(BSTR, BSTR*) { return E_NOTIMPL; }

HRESULT CAgent::get_Status(iStatus** pVal) { return own_interface(*this, pVal); }

HRESULT CAgent::get_StatusVariant(IStatusVariant** pVal) { return own_interface(*this, pVal); }

HRESULT CAgent::get_CredentialSupport(ICredentialSupport** pVal) {
    return own_interface(*this, pVal);
}
