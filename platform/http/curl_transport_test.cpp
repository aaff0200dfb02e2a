/*
 * Runs the libcurl transport against a cpp-httplib server on a loopback port chosen at bind time,
 * which serves in its own thread. Every POST is recorded under a mutex and answered with reply_,
 * so tests can check both what went over the wire and what the request reads back. open_request
 * walks the whole chain of transport, session, connection and request. A separate test, with no
 * server, checks the error code of a refused connection.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "platform/http/http.h"

namespace platform::http {
namespace {

// A loopback server on a free port that records the last request.
class RecordingServer : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.set_tcp_nodelay(true);
        // The pattern ".*" matches every path, so any request target reaches this handler.
        server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            last_ = req;
            res.set_content(reply_, "text/html");
        });
        // bind_to_any_port returns the port it got, or -1 on failure, hence the check.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        // listen_after_bind blocks in this thread until stop() in TearDown, which must come before
        // the join.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    void TearDown() override {
        server_.stop();
        thread_.join();
    }

    std::unique_ptr<Request> open_request(std::string_view path) {
        std::unique_ptr<Session> session;
        EXPECT_TRUE(curl_transport()->open("MOZILLA", session));
        std::unique_ptr<Connection> connection;
        EXPECT_TRUE(session->connect("127.0.0.1", static_cast<std::uint16_t>(port_), connection));
        // Thirty minutes become 1800 seconds, far longer than these exchanges take.
        EXPECT_TRUE(connection->set_receive_timeout(std::chrono::minutes(30)));
        std::unique_ptr<Request> request;
        EXPECT_TRUE(connection->open_request("POST", path, flag_no_cache_write, request));
        return request;
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    httplib::Request last_;
    std::string reply_ = "<status LocalStatus=\"Running\"/>";
};

TEST_F(RecordingServer, SendsBodyHeadersAndAgentAndReadsTheWholeReply) {
    auto request = open_request("/FILEPATH=tok;/G4/fpa.cgi");
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->add_headers("Pragma: x\r\nContent-Type: text/html; charset=UTF-8\r\n"));
    EXPECT_TRUE(request->add_headers("pragma: no-cache\r\n"));  // replaces, whatever the case
    // The body carries UTF-8 bytes and an inner NUL. sizeof - 1 drops only the array's final
    // terminator, so the test shows that nothing is cut at the NUL.
    static constexpr char raw_body[] = "&command=<a b=\"\xC3\xA9\"/>\0tail";
    const std::string body(raw_body, sizeof(raw_body) - 1);
    ASSERT_TRUE(request->send(body));

    std::string reply;
    // Reads in pieces of at most 5 bytes until nothing is left, which moves position_ across many
    // reads.
    for (;;) {
        std::size_t available = 0;
        ASSERT_TRUE(request->query_data_available(available));
        if (available == 0) break;
        std::string piece(available > 5 ? 5 : available, '\0');
        std::size_t read = 0;
        ASSERT_TRUE(request->read(piece.data(), piece.size(), read));
        reply.append(piece.data(), read);
    }
    EXPECT_EQ(reply, reply_);

    std::lock_guard lock(mutex_);
    EXPECT_EQ(last_.path, "/FILEPATH=tok;/G4/fpa.cgi");
    EXPECT_EQ(last_.body, body);
    EXPECT_EQ(last_.get_header_value("User-Agent"), "MOZILLA");
    EXPECT_EQ(last_.get_header_value("Pragma"), "no-cache");
    EXPECT_EQ(last_.get_header_value_count("Pragma"), 1u);
    EXPECT_EQ(last_.get_header_value("Content-Type"), "text/html; charset=UTF-8");
    // The default headers that send() suppresses must not reach the server, and no Accept-Encoding
    // goes out when the caller sent none.
    EXPECT_FALSE(last_.has_header("Accept"));
    EXPECT_FALSE(last_.has_header("Expect"));
    EXPECT_EQ(last_.get_header_value_count("Accept-Encoding"), 0u);
}

TEST_F(RecordingServer, DecodesARepliesCompressedOnRequest) {
    reply_ = std::string(5000, 'z');  // long enough for the server to compress it
    auto request = open_request("/fpa.cgi");
    ASSERT_TRUE(request);
    // With this header present, libcurl decodes whatever the server compressed.
    EXPECT_TRUE(request->add_headers("Accept-Encoding: gzip,deflate\r\n"));
    ASSERT_TRUE(request->send("x"));
    std::size_t available = 0;
    ASSERT_TRUE(request->query_data_available(available));
    // The whole decoded body is available at once, so a single read of that size gets all of it.
    std::string reply(available, '\0');
    std::size_t read = 0;
    ASSERT_TRUE(request->read(reply.data(), reply.size(), read));
    EXPECT_EQ(reply, reply_);
    std::lock_guard lock(mutex_);
    EXPECT_EQ(last_.get_header_value("Accept-Encoding"), "gzip,deflate");
    // Only the caller's header is sent, not a second one added by libcurl.
    EXPECT_EQ(last_.get_header_value_count("Accept-Encoding"), 1u);
}

TEST_F(RecordingServer, KeepsTheQueryTextOfThePath) {
    auto request = open_request("/fpa.cgi?command=<status a=\"x y\"/>%26");
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->send(std::string(4000, 'x')));  // large bodies go without Expect
    std::lock_guard lock(mutex_);
    // The space, quotes and angle brackets become %20, %22, %3C and %3E. The "=" and "/" stay as
    // they are, and the caller's own "%26" passes unchanged.
    EXPECT_EQ(last_.target, "/fpa.cgi?command=%3Cstatus%20a=%22x%20y%22/%3E%26");
    EXPECT_EQ(last_.body.size(), 4000u);
}

TEST(CurlTransport, ReportsAFailedSendWithASystemErrorCode) {
    // Nothing listens on the privileged port 1 of the loopback host.
    const int port = 1;
    std::unique_ptr<Session> session;
    ASSERT_TRUE(curl_transport()->open("MOZILLA", session));
    std::unique_ptr<Connection> connection;
    ASSERT_TRUE(session->connect("127.0.0.1", static_cast<std::uint16_t>(port), connection));
    ASSERT_TRUE(connection->set_receive_timeout(std::chrono::seconds(10)));
    std::unique_ptr<Request> request;
    ASSERT_TRUE(connection->open_request("POST", "/fpa.cgi", 0, request));
    const Status sent = request->send("&command=<status/>");
    EXPECT_FALSE(sent);
    // error_of yields the OS errno that libcurl recorded rather than libcurl's own code.
    EXPECT_EQ(sent.error, static_cast<unsigned>(ECONNREFUSED));
    // Starts at 1 so the check below shows that query_data_available resets it to 0 even when it
    // fails.
    std::size_t available = 1;
    EXPECT_FALSE(request->query_data_available(available));
    EXPECT_EQ(available, 0u);
}

}  // namespace
}  // namespace platform::http
