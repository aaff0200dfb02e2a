/*
 * Implements connection points and their container. Each point keeps its sinks as cookie and sink
 * pairs in advise order; Advise appends, Unadvise removes by cookie, and EnumConnections and the
 * container's EnumConnectionPoints copy the current lists into snapshot enumerators, so later
 * changes do not reach an enumerator already handed out. The container owns its points and finds
 * them by sink IID with a linear search.
 */
#include "platform/com/server/connection_points.h"

#include <new>

#include "platform/com/server/enumerator.h"

namespace com::server {

using connections_enumerator =
    snapshot_enumerator<IEnumConnections, CONNECTDATA, connectdata_traits>;
using points_enumerator = snapshot_enumerator<IEnumConnectionPoints, IConnectionPoint*,
                                              interface_item_traits<IConnectionPoint>>;

HRESULT connection_point::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    // Only IUnknown and IConnectionPoint are answered; a query for any other interface, the
    // container's included, gets E_NOINTERFACE.
    if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT connection_point::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = sink_iid_;
    return S_OK;
}

HRESULT connection_point::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    *container = container_;
    // The caller gets its own reference to the container that created this point.
    container_->AddRef();
    return S_OK;
}

HRESULT connection_point::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    com_ptr<IUnknown> typed;
    // The stored pointer is the one the sink returned for the point's IID, so sinks() yields
    // pointers of that interface.
    if (FAILED(sink->QueryInterface(sink_iid_, typed.put_void())) || !typed)
        return CONNECT_E_CANNOTCONNECT;
    // next_cookie_ wraps to 0 after the largest DWORD is handed out, so that value ends the supply
    // instead of starting again at 1.
    if (next_cookie_ == 0) return CONNECT_E_ADVISELIMIT;  // every cookie has been used
    try {
        // The cookie is only advanced after the append succeeds, so a failed append uses none.
        connections_.emplace_back(next_cookie_, std::move(typed));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *cookie = next_cookie_++;
    return S_OK;
}

HRESULT connection_point::Unadvise(DWORD cookie) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->first != cookie) continue;
        // The sink is released after the list no longer holds it: its Release may
        // call back into this point.
        com_ptr<IUnknown> sink = std::move(it->second);
        connections_.erase(it);
        return S_OK;
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT connection_point::EnumConnections(IEnumConnections** connections) {
    if (!connections) return E_POINTER;
    *connections = nullptr;
    std::vector<CONNECTDATA> data;
    // The enumerator's traits add a reference to each sink when the snapshot copies this list.
    for (const auto& [cookie, sink] : connections_) data.push_back({sink.get(), cookie});
    return connections_enumerator::create(data, connections);
}

std::vector<com_ptr<IUnknown>> connection_point::sinks() const {
    std::vector<com_ptr<IUnknown>> out;
    // Returns copies rather than a view of connections_, so an Unadvise while the caller walks the
    // result does not change what it walks.
    for (const auto& connection : connections_) out.push_back(connection.second);
    return out;
}

HRESULT connection_point_container::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (!points) return E_POINTER;
    *points = nullptr;
    std::vector<IConnectionPoint*> list;
    // Listed in the order they were added; the traits' AddRef on each point goes to the container.
    for (const auto& point : points_) list.push_back(point.get());
    return points_enumerator::create(list, points);
}

HRESULT connection_point_container::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = find_point(riid);
    // find_point returned null, so the out pointer is already null for this failure.
    if (!*point) return CONNECT_E_NOCONNECTION;
    (*point)->AddRef();
    return S_OK;
}

connection_point* connection_point_container::find_point(REFIID sink_iid) const {
    for (const auto& point : points_)
        if (point->sink_iid() == sink_iid) return point.get();
    return nullptr;
}

connection_point& connection_point_container::add_connection_point(const IID& sink_iid) {
    // The point gets `this` as its container, so its AddRef and Release count on the container's
    // object.
    points_.push_back(std::make_unique<connection_point>(sink_iid, this));
    return *points_.back();
}

}  // namespace com::server
