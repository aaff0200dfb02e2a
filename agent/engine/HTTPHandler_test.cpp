/*
 * Tests the command channel to the engine: CURLEncode, the asctime_text date form, and
 * CHTTPHandler's PostCommand and ReadReplicationLog. HTTPHandlerTest builds a new handler for each
 * post, with its clock pinned to fixed_time, so every body and date field can be written out
 * exactly. Requests go to the scripted engine from scripted_engine_test, which records each one's
 * target, headers and body for request() and request_count(), unless another transport is passed.
 * The engine must be started before posting, or PostCommand throws. Tests that vary the token
 * delete the Software\Backup tree first, so each case starts from an empty registry.
 */
#include "agent/engine/HTTPHandler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "agent/engine/exceptions.h"
#include "agent/engine/testing/failing_transport.h"
#include "agent/engine/testing/log_capture.h"
#include "agent/engine/testing/raw_listener.h"
#include "agent/engine/testing/scripted_engine_fixture.h"
#include "platform/http/request_target.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace bf {
namespace {

using ::testing::ElementsAre;
using testing::failing_step;
using ::testing::HasSubstr;

constexpr std::time_t fixed_time = 1765551273;  // any moment will do; the clock is fixed
// The body carries 26 spaces between the command and "&date=", and the expected bodies build that
// padding from this string.
const std::string twenty_six_spaces(26, ' ');

// Narrows UTF-16 test text for gtest failure messages and for comparisons with byte strings.
std::string utf8(std::u16string_view text) { return platform::text::utf16_to_utf8(text); }

// Only '#', '%' and '&' become %23, %25 and %26. Quotes, backslashes, spaces, '+', '=', '?', '/'
// and non-ASCII text pass through unchanged. "%26" turns into "%2526" because its own '%' is
// escaped, so text that already looks escaped is never passed on as an escape.
TEST(CURLEncode, EscapesOnlyHashPercentAndAmpersand) {
    const struct {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"", u""},
        {u"a#b%c&d", u"a%23b%25c%26d"},
        {u"%26", u"%2526"},
        {u"<dir directory=\"C:\\My Files\"/>", u"<dir directory=\"C:\\My Files\"/>"},
        {u"caf\u00e9 \u20ac+=?/", u"caf\u00e9 \u20ac+=?/"},
    };
    for (const auto& c : cases) EXPECT_EQ(CURLEncode(c.in), c.out) << utf8(c.in);
}

class HTTPHandlerTest : public testing::scripted_engine_test {
  protected:
    // A null transport leaves the handler on its default route, which the scripted engine records.
    // The lambda fixes the date every post sends.
    std::u16string post(const std::u16string& command,
                        std::shared_ptr<platform::http::Transport> transport = nullptr) {
        CHTTPHandler handler(std::move(transport), [] { return fixed_time; });
        return handler.PostCommand(command);
    }
};

// A token of up to 99 characters goes into the path as /FILEPATH=<token>;/G4/fpa.cgi. A
// 100-character value, or no value, falls back to a bare /fpa.cgi. Only when the key itself is
// absent does the command travel in the query string, encoded by CURLEncode and then
// request_target.
TEST_F(HTTPHandlerTest, RequestPathFollowsTheTokenInTheRegistry) {
    const std::u16string token99(99, u'7');
    const std::u16string token100(100, u'7');
    const std::u16string token = u"ab12";
    const std::u16string command = u"<dir directory=\"/a b&c\"/>";
    const struct {
        const char* name;
        bool key;
        const std::u16string* token;
        std::string target;
    } cases[] = {
        {"token present", true, &token, "/FILEPATH=ab12;/G4/fpa.cgi"},
        {"99 characters", true, &token99, "/FILEPATH=" + std::string(99, '7') + ";/G4/fpa.cgi"},
        {"100 characters count as absent", true, &token100, "/fpa.cgi"},
        {"value absent", true, nullptr, "/fpa.cgi"},
        {"key absent", false, nullptr,
         platform::http::request_target("/fpa.cgi?command=" + utf8(CURLEncode(command)))},
    };
    // The engine is started once, so the n-th case's request is request(n) and index counts along
    // with the cases.
    start_engine();
    std::size_t index = 0;
    for (const auto& c : cases) {
        // Removes the key left by the previous case, so the "value absent" and "key absent" cases
        // really have nothing stored.
        platform::registry::delete_key_tree(platform::registry::Hive::current_user,
                                            u"Software\\Backup");
        if (c.key) create_token_key(c.token);
        post(command);
        // ASSERT ends the loop when a post sent no request or sent too many, since request(index)
        // would then compare the wrong request.
        ASSERT_EQ(request_count(), index + 1) << c.name;
        EXPECT_EQ(request(index).target, c.target) << c.name;
        ++index;
    }
}

// The body is "&command=" plus the CURLEncoded command in UTF-8, 26 spaces, "&date=" and the
// asctime text. So "R&D #1 100%" goes out as "R%26D %231 100%25", the é as bytes C3 A9, and the
// backslash unchanged.
TEST_F(HTTPHandlerTest, PostsTheEncodedCommandWithDateAndHeaders) {
    const std::u16string token = u"T0K";
    create_token_key(&token);
    set_reply(0, "<status LocalStatus=\"Running\"/>");
    start_engine();
    testing::log_capture log;

    const std::u16string command = u"<purge-file filename=\"/d/R&D #1 100% caf\u00e9 \\x\"/>";
    EXPECT_EQ(post(command), u"<status LocalStatus=\"Running\"/>");

    const std::string expected_body =
        "&command=<purge-file filename=\"/d/R%26D %231 100%25 caf\xC3\xA9 \\x\"/>" +
        twenty_six_spaces + "&date=" + asctime_text(fixed_time);
    ASSERT_EQ(request_count(), 1u);
    const auto sent = request(0);
    EXPECT_EQ(sent.body, expected_body);
    // The date text ends the body, so the body's last byte is asctime's line feed.
    EXPECT_EQ(sent.body.back(), '\n');
    // The recorded headers are separated by "\n" and matched as substrings, so only the
    // raw-listener test checks their order and line ends.
    EXPECT_THAT(sent.headers, HasSubstr("Accept-Language: en-us,en;q=0.5\n"));
    EXPECT_THAT(sent.headers, HasSubstr("Accept-Encoding: gzip,deflate\n"));
    EXPECT_THAT(sent.headers, HasSubstr("Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\n"));
    EXPECT_THAT(sent.headers, HasSubstr("Content-Type: text/html; charset=UTF-8\n"));
    EXPECT_THAT(sent.headers, HasSubstr("Pragma: no-cache\n"));
    EXPECT_THAT(sent.headers, HasSubstr("User-Agent: MOZILLA\n"));

    // Each post writes three INFO lines: the URL with the token shown as ***, the body as sent,
    // and the reply.
    EXPECT_THAT(log.messages("INFO"),
                ElementsAre("HTTP POST:: URL:http://127.0.0.1:9003/FILEPATH=***;/G4/fpa.cgi",
                            "Command Sent to FilePathSRv::" + expected_body,
                            "HTTP Reponse::Data <status LocalStatus=\"Running\"/>"));
    // Every captured line must name the HTTPHandler file and the PostCommand signature.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.file, "HTTPHandler");
        EXPECT_THAT(line.signature, HasSubstr("CHTTPHandler::PostCommand("));
    }
}

TEST(asctime_text, GivesTheCRuntimeFormWithItsLineFeed) {
    // One-digit and two-digit days, every weekday, both ends of the year, leap day.
    for (const std::time_t time :
         {std::time_t{0}, fixed_time, std::time_t{951782400}, std::time_t{1709164800},
          std::time_t{1735689599}, std::time_t{1767225600}, std::time_t{1765551273 + 86400},
          std::time_t{1765551273 + 2 * 86400}, std::time_t{1765551273 + 3 * 86400},
          std::time_t{1765551273 + 4 * 86400}, std::time_t{1765551273 + 5 * 86400},
          std::time_t{1765551273 + 6 * 86400}, std::time_t{4102444799}}) {
        // The expected text comes from the C runtime itself in local time, so the check holds in
        // any time zone of the test machine.
        std::tm local{};
        ASSERT_NE(::localtime_r(&time, &local), nullptr);
        // asctime_r needs at least 26 bytes, and 64 leaves room to spare.
        char expected[64];
        ASSERT_NE(::asctime_r(&local, expected), nullptr);
        EXPECT_EQ(asctime_text(time), expected) << time;
    }
}

// Through a raw listener the exact bytes are checked: the request line, Host with the listener's
// port, the headers in this order ending in CRLF, Content-Length equal to the body's size, a blank
// line, then the body.
TEST_F(HTTPHandlerTest, TheHeaderBlockGoesOnTheWireInOrder) {
    const std::u16string token = u"T0K";
    create_token_key(&token);
    start_engine();  // it must run; the request goes to the listener instead
    testing::raw_listener listener("<status/>");
    EXPECT_EQ(post(u"<status/>", testing::transport_to_port(listener.port())), u"<status/>");

    const std::string body = "&command=<status/>" + twenty_six_spaces + "&date=" +
                             asctime_text(fixed_time);
    const std::string expected =
        "POST /FILEPATH=T0K;/G4/fpa.cgi HTTP/1.1\r\n"
        "Host: 127.0.0.1:" + std::to_string(listener.port()) + "\r\n"
        "User-Agent: MOZILLA\r\n"
        "Accept-Language: en-us,en;q=0.5\r\n"
        "Accept-Encoding: gzip,deflate\r\n"
        "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\r\n"
        "Content-Type: text/html; charset=UTF-8\r\n"
        "Pragma: no-cache\r\n"
        "Content-Length: " + std::to_string(body.size()) + "\r\n"
        "\r\n" + body;
    EXPECT_EQ(listener.received(), expected);
    // A count of zero shows the handler used only the transport it was given and never the
    // scripted engine.
    EXPECT_EQ(request_count(), 0u);
}

// The token in the URL and each password attribute value in the URL, the sent body and the reply
// are replaced by ***, so the lines keep their shape. In the key-absent case the command sits in
// the URL and is masked there too.
TEST_F(HTTPHandlerTest, LogLinesMaskTheTokenAndPasswordsAndKeepTheirShape) {
    const std::u16string token = u"S3CR3T";
    const struct {
        bool key;
        std::string url;
    } cases[] = {
        {true, "HTTP POST:: URL:http://127.0.0.1:9003/FILEPATH=***;/G4/fpa.cgi"},
        {false, "HTTP POST:: URL:http://127.0.0.1:9003/fpa.cgi?command=<response username=\"u\" "
                "password=\"***\"/>"},
    };
    set_default_reply("<response username=\"u\" password=\"back\"/>");
    start_engine();
    for (const auto& c : cases) {
        platform::registry::delete_key_tree(platform::registry::Hive::current_user,
                                            u"Software\\Backup");
        if (c.key) create_token_key(&token);
        // The capture is made inside the loop, so each case sees only its own lines.
        testing::log_capture log;
        post(u"<response username=\"u\" password=\"pa&ss\"/>");
        EXPECT_THAT(log.messages("INFO"),
                    ElementsAre(c.url,
                                "Command Sent to FilePathSRv::&command=<response username=\"u\" "
                                "password=\"***\"/>" +
                                    twenty_six_spaces + "&date=" + asctime_text(fixed_time),
                                "HTTP Reponse::Data <response username=\"u\" password=\"***\"/>"));
        for (const auto& line : log.lines()) {
            // Neither the token nor the password in its encoded form "pa%26ss" may show anywhere
            // in any message.
            EXPECT_THAT(line.message, ::testing::Not(HasSubstr("S3CR3T")));
            EXPECT_THAT(line.message, ::testing::Not(HasSubstr("pa%26ss")));
        }
    }
}

// After masking, the reply reads "<response password=\"***\"/>" (26 characters) plus 28000 'x',
// 28026 in all. The DEBUG line keeps its first 4096 characters and then " ... (23930 more
// characters)".
TEST_F(HTTPHandlerTest, ALongReplyIsLoggedShortenedAndOnlyAtDebugLevel) {
    // A password near the cut is masked first: its start must not show either.
    const std::string head = "<response password=\"" + std::string(4090, 's') + "\"/>";
    const std::string body = head + std::string(28000, 'x');
    set_reply(0, body);
    set_reply(1, "<status/>");
    start_engine();
    testing::log_capture log;
    // PostCommand returns the whole reply; only the log line is shortened.
    EXPECT_EQ(post(u"<tailfile/>"), platform::text::utf8_to_utf16(body));
    EXPECT_EQ(post(u"<status/>"), u"<status/>");
    // The short reply alone at INFO, whole.
    std::vector<std::string> replies;
    for (const auto& message : log.messages("INFO")) {
        // rfind at position 0 works as a starts-with test.
        if (message.rfind("HTTP Reponse::Data ", 0) == 0) replies.push_back(message);
    }
    // The long reply must not appear at INFO at all, while the short one appears there whole.
    EXPECT_THAT(replies, ElementsAre("HTTP Reponse::Data <status/>"));
    const std::string masked = "<response password=\"***\"/>" + std::string(28000, 'x');
    EXPECT_THAT(log.messages("DEBUG"),
                ElementsAre("HTTP Reponse::Data " + masked.substr(0, 4096) + " ... (" +
                            std::to_string(masked.size() - 4096) + " more characters)"));
}

// Reply bytes are decoded from UTF-8: E2 82 AC becomes U+20AC. The stray FF and the lead byte C3
// cut short by '(' each become U+FFFD, and '(' is kept. An embedded NUL survives, so the body's
// length, not a terminator, ends the text.
TEST_F(HTTPHandlerTest, RepliesAreDecodedFromUtf8WithReplacementForBadBytes) {
    const struct {
        std::string body;
        std::u16string text;
    } cases[] = {
        {"", u""},
        {"<file filename=\"\xE2\x82\xAC\"/>", u"<file filename=\"\u20ac\"/>"},
        {"<file filename=\"\xFF\xC3(\"/>", u"<file filename=\"\uFFFD\uFFFD(\"/>"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    // The scripted replies follow request order, so the i-th post gets case i's body.
    for (std::size_t i = 0; i < std::size(cases); ++i) set_reply(i, cases[i].body);
    start_engine();
    for (const auto& c : cases) EXPECT_EQ(post(u"<status/>"), c.text);
}

// Without start_engine, PostCommand throws a cdp_error whose what() and user_text differ, and no
// request reaches the engine.
TEST_F(HTTPHandlerTest, NothingIsSentWhileTheEngineDoesNotRun) {
    try {
        post(u"<status/>");
        FAIL() << "no exception";
    } catch (const cdp_error& error) {
        EXPECT_STREQ(error.what(), "CDP is not Running");
        EXPECT_STREQ(user_text(error), "The backup engine is not running");
    }
    EXPECT_EQ(request_count(), 0u);
}

// A failure at open, connect, open_request or send throws the same cdp_error and logs two ERROR
// lines, the first carrying the failing code (111 here). The engine never sees these requests.
TEST_F(HTTPHandlerTest, FailuresToMakeOrSendTheRequestThrowAndAreLogged) {
    start_engine();
    for (const auto step : {failing_step::open, failing_step::connect, failing_step::open_request,
                            failing_step::send}) {
        testing::log_capture log;
        try {
            post(u"<status/>", testing::failing_transport(step, 111));
            ADD_FAILURE() << "no exception at step " << static_cast<int>(step);
        } catch (const cdp_error& error) {
            EXPECT_STREQ(error.what(), "Unknown error while communicating with cdp");
            EXPECT_STREQ(user_text(error), "The backup engine could not be reached");
        }
        EXPECT_THAT(log.messages("ERROR"),
                    ElementsAre("HTTP EXCEPTION_EXECUTE_HANDLER:: Error 111 in "
                                "EXCEPTION_EXECUTE_HANDLER.\n",
                                "HTTP EXCEPTION_EXECUTE_HANDLER:: Unknown error while "
                                "communicating with cdp in HttpHandler"));
    }
    EXPECT_EQ(request_count(), 0u);
}

// Failures once the request is sent do not throw; they shape the returned text instead. A
// receive-timeout failure puts its error text before the reply. A headers failure is silent. A
// query_data_available failure returns only its error text and logs nothing. The read and
// read_stuck failures return the read error and log one line.
TEST_F(HTTPHandlerTest, FailuresAroundTheReplyBecomeTheReplyText) {
    set_default_reply("<status/>");
    start_engine();
    const struct {
        failing_step step;
        std::u16string reply;
        std::vector<std::string> errors;
    } cases[] = {
        {failing_step::set_receive_timeout,
         u"Error 5 in WinHttpReadData.\n<status/>",
         {"Error in InternetSetOption:::Error 5 in WinHttpReadData.\n"}},
        {failing_step::add_headers, u"<status/>", {}},
        {failing_step::query_data_available, u"Error 5 in InternetQueryDataAvailable.\n", {}},
        {failing_step::read, u"Error 5 in WinHttpReadData.\n", {"Error in WinHttpReadData = 5"}},
        {failing_step::read_stuck,
         u"Error 5 in WinHttpReadData.\n",
         {"Error in WinHttpReadData = 5"}},
    };
    for (const auto& c : cases) {
        testing::log_capture log;
        EXPECT_EQ(post(u"<status/>", testing::failing_transport(c.step, 5)), c.reply)
            << static_cast<int>(c.step);
        EXPECT_EQ(log.messages("ERROR"), c.errors) << static_cast<int>(c.step);
    }
    EXPECT_EQ(request_count(), std::size(cases));  // every request went out
}

// write_log fills a file under home() with the alphabet repeated, so any tail is predictable.
// expected_tail gives the last `keep` units: for size 30 and keep 5, indices 25 to 29 give
// "zabcd".
class ReplicationLogTest : public testing::scripted_engine_test {
  protected:
    std::u16string write_log(std::size_t size) {
        const auto path = home() / "replication.log";
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>('a' + i % 26));
        return platform::text::utf8_to_utf16(path.string());
    }
    static std::u16string expected_tail(std::size_t size, std::size_t keep) {
        std::u16string text;
        for (std::size_t i = size - keep; i < size; ++i)
            text += static_cast<char16_t>(u'a' + i % 26);
        return text;
    }
};

// An empty file gives empty text, a file up to replication_log_tail bytes comes back whole, and a
// larger one comes back as exactly its last replication_log_tail bytes. These files hold no line
// feed, and the tail is still cut at that exact count.
TEST_F(ReplicationLogTest, ReturnsTheLast526851BytesOrTheWholeFile) {
    constexpr std::size_t tail = CHTTPHandler::replication_log_tail;
    CHTTPHandler handler;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{10}, tail - 1, tail, tail + 1, tail + 10000}) {
        EXPECT_EQ(handler.ReadReplicationLog(write_log(size)),
                  expected_tail(size, std::min(size, tail)))
            << size;
    }
}

// Each line is 99 'x' plus '\n', 100 bytes. The returned text must hold whole lines only: its
// length a multiple of 100, and its start a full line, so a partial first line is dropped.
TEST_F(ReplicationLogTest, ATailFromInsideTheFileStartsAtItsFirstWholeLine) {
    constexpr std::size_t tail = CHTTPHandler::replication_log_tail;
    const auto path = home() / "lines.log";
    const std::string line(99, 'x');
    {
        std::ofstream out(path, std::ios::binary);
        // Writing stops once at least tail + 50 bytes are written, so the file is the first
        // multiple of 100 at or above that, longer than the tail.
        for (std::size_t written = 0; written < tail + 50; written += line.size() + 1) {
            out << line << '\n';
        }
    }
    const std::u16string text =
        CHTTPHandler().ReadReplicationLog(platform::text::utf8_to_utf16(path.string()));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.size() % (line.size() + 1), 0u);
    EXPECT_EQ(text.substr(0, line.size() + 1), platform::text::utf8_to_utf16(line + "\n"));
}

// A path that does not exist gives empty text and no ERROR line.
TEST_F(ReplicationLogTest, AMissingFileIsNoLogYetAndNoError) {
    testing::log_capture log;
    CHTTPHandler handler;
    EXPECT_EQ(handler.ReadReplicationLog(u"/nonexistent/replication.log"), u"");
    EXPECT_TRUE(log.messages("ERROR").empty());
}

// /dev/zero, a FIFO and a directory each throw a cdp_error naming the path. Reading /dev/zero
// would never reach an end, and opening a FIFO without a writer would wait.
TEST_F(ReplicationLogTest, WhatIsNoRegularFileIsRefusedUnread) {
    const auto fifo = home() / "fifo";
    // mkfifo with mode 0600 creates the FIFO under the fixture's home.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    CHTTPHandler handler;
    for (const std::string& path : {std::string("/dev/zero"), fifo.string(), home().string()}) {
        try {
            handler.ReadReplicationLog(platform::text::utf8_to_utf16(path));
            ADD_FAILURE() << "no exception for " << path;
        } catch (const cdp_error& error) {
            EXPECT_EQ(error.what(), "The log " + path + " is not a regular file");
        }
    }
}

}  // namespace
}  // namespace bf
