#pragma once
// Connection points: an object that is an IConnectionPointContainer lists
// connection_point_container among its interfaces and adds one point per sink IID:
//
//   class CThing : public com::server::object<CThing, IThing,
//                                             com::server::connection_point_container> {
//   public:
//       CThing() { add_connection_point(IID_IPropertyNotifySink); }
//   };
//
// The points are part of their container: their AddRef and Release are the
// container's, and they live as long as it does.
#include <memory>
#include <utility>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"

namespace com::server {

class connection_point final : public IConnectionPoint {
public:
    connection_point(const IID& sink_iid, IConnectionPointContainer* container)
        : sink_iid_(sink_iid), container_(container) {}
    connection_point(const connection_point&) = delete;
    connection_point& operator=(const connection_point&) = delete;
    ~connection_point() = default;

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return container_->AddRef(); }
    ULONG Release() override { return container_->Release(); }

    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    // The sink is asked for the point's IID (CONNECT_E_CANNOTCONNECT if it has none);
    // cookies start at 1 and are never reused by the point.
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    // CONNECT_E_NOCONNECTION for a cookie not handed out or already unadvised.
    HRESULT Unadvise(DWORD cookie) override;
    // A snapshot of the connections at the time of the call.
    HRESULT EnumConnections(IEnumConnections** connections) override;

    const IID& sink_iid() const { return sink_iid_; }
    // The advised sinks (as the point's IID), in advise order, for firing events.
    std::vector<com_ptr<IUnknown>> sinks() const;
    std::size_t connection_count() const { return connections_.size(); }
    void unadvise_all() { connections_.clear(); }

private:
    IID sink_iid_;
    IConnectionPointContainer* container_;
    DWORD next_cookie_ = 1;
    std::vector<std::pair<DWORD, com_ptr<IUnknown>>> connections_;
};

// Implements IConnectionPointContainer for the object that lists it; the IUnknown
// methods are the object's.
class connection_point_container : public IConnectionPointContainer {
public:
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    // CONNECT_E_NOCONNECTION for an IID without a point.
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

    connection_point* find_point(REFIID sink_iid) const;

protected:
    connection_point_container() = default;
    ~connection_point_container() = default;
    connection_point& add_connection_point(const IID& sink_iid);

private:
    std::vector<std::unique_ptr<connection_point>> points_;
};

}  // namespace com::server
