/*
 * Tests connection points through a source object with two points and a sink object that counts
 * its live instances. Before each test the fixture creates the source, gets its container
 * interface and looks up its IPropertyNotifySink point. The tests cover finding points, advising
 * many sinks and enumerating them, unadvise and cookie reuse, refusing a sink without the point's
 * interface, the order of enumerated points, and a point keeping its object alive.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/com/server/connection_points.h"
#include "platform/com/server/object.h"
#include "platform/registry/testing/temp_home.h"

namespace {

using com::com_ptr;
using com::server::create_object;

constexpr IID IID_IEvents = com::guid("{4E0B2C31-7A1D-4C55-8D2E-91F0A3B6C701}");
constexpr IID IID_ISource = com::guid("{4E0B2C31-7A1D-4C55-8D2E-91F0A3B6C702}");

struct ISource : IUnknown {
    static constexpr const IID& iid() { return IID_ISource; }
};

class CSource : public com::server::object<CSource, ISource,
                                           com::server::connection_point_container> {
public:
    // Adds two points in this order, which EnumeratesThePointsInOrder relies on; CSink supports
    // only the first one's interface.
    CSource() {
        add_connection_point(IID_IPropertyNotifySink);
        add_connection_point(IID_IEvents);
    }
};

// Counts CSink instances alive, so a test can tell whether a point still holds its sink; tests
// check exact values, so each must leave it back at 0.
int live_sinks = 0;

class CSink : public com::server::object<CSink, IPropertyNotifySink> {
public:
    CSink() { ++live_sinks; }
    ~CSink() override { --live_sinks; }
    HRESULT OnChanged(DISPID) override { return S_OK; }
    HRESULT OnRequestEdit(DISPID) override { return S_OK; }
};

class ConnectionPointsTest : public platform::registry::testing::TempHomeTest {
protected:
    void SetUp() override {
        ASSERT_EQ((create_object<CSource, ISource>(source_)), S_OK);
        // Must succeed because CSource lists the container among its interfaces.
        container_ = source_.as<IConnectionPointContainer>();
        ASSERT_TRUE(container_);
        ASSERT_EQ(container_->FindConnectionPoint(IID_IPropertyNotifySink, point_.put()), S_OK);
    }
    com_ptr<IUnknown> make_sink() {
        com_ptr<IUnknown> sink;
        // Created as IUnknown; Advise asks it for the point's interface itself.
        EXPECT_EQ(create_object<CSink>(nullptr, IID_IUnknown, sink.put_void()), S_OK);
        return sink;
    }

    com_ptr<ISource> source_;
    com_ptr<IConnectionPointContainer> container_;
    com_ptr<IConnectionPoint> point_;
};

TEST_F(ConnectionPointsTest, FindsOnePointPerSinkInterfaceAndNoOther) {
    IID iid{};
    point_->GetConnectionInterface(&iid);
    EXPECT_EQ(iid, IID_IPropertyNotifySink);
    com_ptr<IConnectionPointContainer> back;
    ASSERT_EQ(point_->GetConnectionPointContainer(back.put()), S_OK);
    EXPECT_TRUE(com::same_object(back.get(), source_.get()));

    com_ptr<IConnectionPoint> other;
    EXPECT_EQ(container_->FindConnectionPoint(IID_IDispatch, other.put()),
              CONNECT_E_NOCONNECTION);
    EXPECT_FALSE(other);
}

TEST_F(ConnectionPointsTest, AdvisesManySinksWithUniqueCookiesAndEnumeratesThem) {
    std::set<DWORD> cookies;
    std::vector<com_ptr<IUnknown>> sinks;
    for (int i = 0; i < 5; ++i) {
        sinks.push_back(make_sink());
        DWORD cookie = 0;
        ASSERT_EQ(point_->Advise(sinks.back().get(), &cookie), S_OK);
        // No connection gets cookie 0.
        EXPECT_NE(cookie, 0u);
        cookies.insert(cookie);
    }
    EXPECT_EQ(cookies.size(), 5u);

    com_ptr<IEnumConnections> connections;
    ASSERT_EQ(point_->EnumConnections(connections.put()), S_OK);
    CONNECTDATA data[8] = {};
    ULONG fetched = 0;
    // Asking for 8 with 5 left returns the 5 and S_FALSE.
    EXPECT_EQ(connections->Next(8, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 5u);
    std::set<DWORD> listed;
    for (ULONG i = 0; i < fetched; ++i) {
        listed.insert(data[i].dwCookie);
        // Sinks come back in advise order, each pUnk with a reference the test must release.
        EXPECT_TRUE(com::same_object(data[i].pUnk, sinks[i].get()));
        data[i].pUnk->Release();
    }
    EXPECT_EQ(listed, cookies);

    // The snapshot keeps its place and clones from it.
    connections->Reset();
    // Position 3 of 5: the clone starts there, takes the last two with S_OK, and a further Skip(1)
    // past the end gives S_FALSE.
    EXPECT_EQ(connections->Skip(3), S_OK);
    com_ptr<IEnumConnections> clone;
    ASSERT_EQ(connections->Clone(clone.put()), S_OK);
    EXPECT_EQ(clone->Next(2, data, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();
    EXPECT_EQ(clone->Skip(1), S_FALSE);
}

TEST_F(ConnectionPointsTest, UnadviseReleasesTheSinkAndRefusesUnknownCookies) {
    DWORD cookie = 0;
    {
        auto sink = make_sink();
        ASSERT_EQ(point_->Advise(sink.get(), &cookie), S_OK);
    }
    EXPECT_EQ(live_sinks, 1);  // the point holds it
    // A cookie never handed out is refused and leaves the advised sink in place.
    EXPECT_EQ(point_->Unadvise(cookie + 100), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point_->Unadvise(cookie), S_OK);
    EXPECT_EQ(live_sinks, 0);
    // Unadvising the same cookie again fails.
    EXPECT_EQ(point_->Unadvise(cookie), CONNECT_E_NOCONNECTION);

    // A later advise does not get the freed cookie back.
    auto sink = make_sink();
    DWORD next = 0;
    ASSERT_EQ(point_->Advise(sink.get(), &next), S_OK);
    EXPECT_NE(next, cookie);
}

TEST_F(ConnectionPointsTest, SinkWithoutThePointsInterfaceCannotConnect) {
    com_ptr<IConnectionPoint> events;
    ASSERT_EQ(container_->FindConnectionPoint(IID_IEvents, events.put()), S_OK);
    auto sink = make_sink();
    DWORD cookie = 7;
    // CSink lacks IID_IEvents, so the point refuses it and resets the cookie, seeded with 7, to 0.
    EXPECT_EQ(events->Advise(sink.get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
}

TEST_F(ConnectionPointsTest, EnumeratesThePointsInOrder) {
    com_ptr<IEnumConnectionPoints> points;
    ASSERT_EQ(container_->EnumConnectionPoints(points.put()), S_OK);
    IConnectionPoint* got[3] = {};
    ULONG fetched = 0;
    // Three asked for and two points exist: fetched is 2 and the result S_FALSE; each returned
    // point carries a reference released below.
    EXPECT_EQ(points->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    IID first{}, second{};
    got[0]->GetConnectionInterface(&first);
    got[1]->GetConnectionInterface(&second);
    EXPECT_EQ(first, IID_IPropertyNotifySink);
    EXPECT_EQ(second, IID_IEvents);
    got[0]->Release();
    got[1]->Release();
    EXPECT_EQ(points->Next(2, got, nullptr), E_POINTER);  // more than one needs a count
}

TEST_F(ConnectionPointsTest, PointsShareTheirContainersLifetime) {
    auto sink = make_sink();
    DWORD cookie = 0;
    ASSERT_EQ(point_->Advise(sink.get(), &cookie), S_OK);
    // Every outside reference is dropped except point_, which holds the object through the
    // container's count.
    sink.reset();
    container_.reset();
    source_.reset();
    // The point keeps the object alive; the sinks go when it does.
    EXPECT_EQ(live_sinks, 1);
    // Releasing the point releases the object, and its points and their sinks go with it.
    point_.reset();
    EXPECT_EQ(live_sinks, 0);
}

}  // namespace
