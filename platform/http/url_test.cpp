/*
 * Table tests for split_url and request_target. Each accepted URL is checked part by part, with
 * the URL streamed into every failure message so the failing case is named. A list of malformed
 * inputs must all be refused. The request_target cases pin down which bytes are escaped and which
 * pass through.
 */
#include <gtest/gtest.h>

#include "platform/http/http.h"
#include "platform/http/request_target.h"

namespace platform::http {
namespace {

TEST(SplitUrl, SplitsHostPortAndKeepsQueryInPath) {
    struct Case {
        const char* url;
        const char* host;
        std::uint16_t port;
        const char* path;
    };
    // The second case keeps '<' and '/' unescaped in the path: split_url never escapes, which is
    // left to request_target.
    const Case cases[] = {
        {"http://127.0.0.1:9003/FILEPATH=abc;/G4/fpa.cgi", "127.0.0.1", 9003,
         "/FILEPATH=abc;/G4/fpa.cgi"},
        {"http://127.0.0.1:9003/fpa.cgi?command=<status/>", "127.0.0.1", 9003,
         "/fpa.cgi?command=<status/>"},
        {"http://localhost", "localhost", 80, "/"},
        {"HTTPS://example:8443?x=1", "example", 8443, "/?x=1"},
    };
    for (const auto& c : cases) {
        UrlParts parts;
        ASSERT_TRUE(split_url(c.url, parts)) << c.url;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
    }
}

TEST(SplitUrl, RejectsWhatIsNotAnHttpUrl) {
    // Each input fails one check: no "://" (twice), an unknown scheme, an empty host, an empty
    // port, a port above 65535, and a non-digit in the port.
    for (const char* url : {"", "127.0.0.1:9003/x", "ftp://host/x", "http://:9003/x",
                            "http://host:/x", "http://host:70000/x", "http://host:9x/x"}) {
        UrlParts parts;
        EXPECT_FALSE(split_url(url, parts)) << url;
    }
}

TEST(RequestTarget, EscapesOnlyWhatCannotStandInARequestLine) {
    EXPECT_EQ(request_target("/FILEPATH=a1;/G4/fpa.cgi"), "/FILEPATH=a1;/G4/fpa.cgi");
    EXPECT_EQ(request_target("/fpa.cgi?command=<dir directory=\"C:\\a b\"/>%26"),
              "/fpa.cgi?command=%3Cdir%20directory=%22C:%5Ca%20b%22/%3E%26");
    // Both UTF-8 bytes of the accented letter, the '#' and the tab are each escaped on their own.
    EXPECT_EQ(request_target("/\xC3\xA9#\t"), "/%C3%A9%23%09");
}

}  // namespace
}  // namespace platform::http
