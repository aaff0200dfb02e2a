/*
 * Tests the RPC layer inside a private runtime folder per test: pipe names mapped to sockets,
 * refused folders, an echo server on a thread answering until it stops, a stale socket replaced,
 * and the record reader joining fragments and refusing oversized records. Calls go through echo,
 * which checks each call's status with check_call, so failures surface as rpc_error and status_of
 * reads their status.
 */
#include "platform/rpc/rpc.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <functional>

#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using platform::rpc::client;
using platform::rpc::endpoint_socket;
using platform::rpc::rpc_error;
using platform::rpc::rpc_status;
using platform::rpc::runtime_folder;
using platform::rpc::server;

// Program and version only have to agree between add_program and client::connect; a call with
// kVersion + 1 is turned away.
constexpr unsigned long kProgram = 0x20001234;
constexpr unsigned long kVersion = 1;
constexpr unsigned long kEcho = 1;

// A private runtime folder for each test.
class Rpc : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the new folder's name
        // afterwards; the environment then points the code under test into it, and TearDown
        // removes everything made there.
        std::string pattern = (fs::temp_directory_path() / "rpc_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        ::setenv("QUORVEX_HOME", (folder_ / "home").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

// Echoes a text back.
void echo_program(struct svc_req* request, SVCXPRT* transport) {
    // Any procedure other than kEcho gets the library's no-procedure error.
    if (request->rq_proc != kEcho) {
        ::svcerr_noproc(transport);
        return;
    }
    // Null so that xdr_wrapstring allocates the decoded text; svc_freeargs below frees it once the
    // reply has been sent from it.
    char* text = nullptr;
    if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char*>(&text))) {
        ::svcerr_decode(transport);
        return;
    }
    ::svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char*>(&text));
    svc_freeargs(transport, reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char*>(&text));
}

std::string echo(const fs::path& socket, const std::string& text, unsigned long version = kVersion) {
    const client connection = client::connect(socket, kProgram, version);
    // The encoder only reads the input, hence the const_cast; out starts null so the decoder
    // allocates the answer, which is copied before xdr_free releases it.
    char* in = const_cast<char*>(text.c_str());
    char* out = nullptr;
    timeval timeout{5, 0};
    platform::rpc::check_call(clnt_call(connection.handle(), kEcho,
                                        reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char*>(&in),
                                        reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char*>(&out),
                                        timeout));
    std::string answer = out;
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char*>(&out));
    return answer;
}

// Serves on a thread of its own until it goes.
class Serving {
public:
    // service_ is declared before thread_, so it is bound before the thread starts serving; the
    // destructor's stop wakes serve() so that join can return.
    explicit Serving(server& service) : service_(service), thread_([this] { service_.serve(); }) {}
    ~Serving() {
        service_.stop();
        thread_.join();
    }

private:
    server& service_;
    std::thread thread_;
};

// Runs an action that should throw rpc_error and returns its status; an action that returns
// normally is recorded as a test failure.
rpc_status status_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const rpc_error& error) {
        return error.status();
    }
    ADD_FAILURE() << "no rpc_error";
    return rpc_status::out_of_resources;
}

TEST_F(Rpc, PipeNamesMapToSocketsInAPrivateFolder) {
    const fs::path socket = endpoint_socket(u"\\pipe\\quorvexconfig313");
    EXPECT_EQ(socket, folder_ / "quorvex" / "pipe" / "quorvexconfig313");
    // The prefix matches without regard to case. Each name in the loop below is refused: empty, a
    // dot name, a separator inside, no leading backslash, and one too long for a socket address.
    EXPECT_EQ(endpoint_socket(u"\\PIPE\\x"), folder_ / "quorvex" / "pipe" / "x");
    for (const auto& folder : {folder_ / "quorvex", folder_ / "quorvex" / "pipe"}) {
        struct stat state {};
        ASSERT_EQ(::lstat(folder.c_str(), &state), 0);
        EXPECT_EQ(state.st_mode & 0777, 0700u) << folder;
    }
    for (const std::u16string& bad : std::vector<std::u16string>{u"\\pipe\\", u"\\pipe\\..", u"\\pipe\\a\\b", u"\\pipe\\a/b",
                                     u"pipe\\x", u"\\pipe\\" + std::u16string(200, u'x')}) {
        EXPECT_EQ(status_of([&] { endpoint_socket(bad); }), rpc_status::invalid_endpoint);
    }
}

TEST_F(Rpc, RuntimeFolderOpenToOthersOrALinkIsRefused) {
    // Others could have planted sockets in it while it was open.
    fs::create_directory(folder_ / "quorvex");
    // A folder open to all makes runtime_folder throw; so does a link to another folder in its
    // place, both reported as out_of_resources.
    fs::permissions(folder_ / "quorvex", fs::perms::all);
    EXPECT_EQ(status_of([] { runtime_folder(); }), rpc_status::out_of_resources);

    fs::remove(folder_ / "quorvex");
    fs::create_directory(folder_ / "elsewhere");
    fs::create_directory_symlink(folder_ / "elsewhere", folder_ / "quorvex");
    EXPECT_EQ(status_of([] { runtime_folder(); }), rpc_status::out_of_resources);
}

TEST_F(Rpc, CallsReachTheServerUntilItStops) {
    const fs::path socket = endpoint_socket(u"\\pipe\\echo");
    {
        server service(socket);
        service.add_program(kProgram, kVersion, echo_program);
        const Serving serving(service);
        EXPECT_EQ(echo(socket, "first"), "first");
        EXPECT_EQ(echo(socket, std::string(8000, 'x')), std::string(8000, 'x'));
        EXPECT_EQ(status_of([&] { echo(socket, "x", kVersion + 1); }), rpc_status::procedure_unavailable);
        // The first server still holds the lock beside the socket, so a second one on it is
        // refused.
        EXPECT_EQ(status_of([&] { server second(socket); }), rpc_status::endpoint_in_use);
    }
    // The server's destructor removed the socket, so a new connection finds nobody; rfind at 0
    // checks that what() starts with the status name and number.
    EXPECT_FALSE(fs::exists(socket));
    try {
        echo(socket, "gone");
        FAIL() << "a call without a server succeeded";
    } catch (const rpc_error& error) {
        EXPECT_EQ(error.status(), rpc_status::server_unavailable);
        EXPECT_EQ(std::string(error.what()).rfind("server unavailable (1722): ", 0), 0u) << error.what();
    }
}

TEST_F(Rpc, AStaleSocketIsReplaced) {
    const fs::path socket = endpoint_socket(u"\\pipe\\stale");
    {
        // A socket file whose server is gone: bound, never served, lock released.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        // Bound but never listening, and with no lock held, like a socket left by a server that
        // died; the server below must unlink it and bind anew.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    server service(socket);
    service.add_program(kProgram, kVersion, echo_program);
    const Serving serving(service);
    EXPECT_EQ(echo(socket, "fresh"), "fresh");
}

}  // namespace

namespace {

// A record cut into fragments, and the stream handed over in pieces of every size.
TEST(RecordReader, JoinsFragmentsWhateverPiecesTheyComeIn) {
    const std::string stream =
        std::string("\x00\x00\x00\x03", 4) + "abc" + std::string("\x00\x00\x00\x00", 4) +
        std::string("\x80\x00\x00\x02", 4) + "de" + std::string("\x80\x00\x00\x01", 4) + "f";
    // Every piece size from one byte to the whole stream is tried, so a header or body split
    // between pieces must be held by the reader until the rest comes.
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        platform::rpc::record_reader reader(16);
        std::vector<std::string> records;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            std::string_view rest = std::string_view(stream).substr(at, piece);
            // take may use only part of a piece, so the rest is fed again until used up; after a
            // complete record, next_record readies the reader for the following one.
            while (!rest.empty()) {
                std::size_t used = 0;
                const auto state = reader.take(rest, used);
                rest.remove_prefix(used);
                ASSERT_NE(state, platform::rpc::record_reader::state::too_large);
                if (state == platform::rpc::record_reader::state::complete) {
                    records.push_back(reader.record());
                    reader.next_record();
                }
            }
        }
        EXPECT_EQ(records, (std::vector<std::string>{"abcde", "f"})) << "pieces of " << piece;
        EXPECT_FALSE(reader.in_record());
    }
}

TEST(RecordReader, RefusesARecordOverItsBoundBeforeItArrives) {
    const struct {
        const char* what;
        std::string stream;
    } cases[] = {
        {"one fragment", std::string("\x80\x00\x00\x11", 4)},
        {"two fragments", std::string("\x00\x00\x00\x10", 4) + std::string(16, 'x') +
                              std::string("\x80\x00\x00\x01", 4)},
    };
    for (const auto& c : cases) {
        platform::rpc::record_reader reader(16);
        std::string_view rest = c.stream;
        auto state = platform::rpc::record_reader::state::incomplete;
        // Feeding stops at the first state other than incomplete, so too_large has to come before
        // the stream runs out; the first case carries no body bytes at all.
        while (!rest.empty() && state == platform::rpc::record_reader::state::incomplete) {
            std::size_t used = 0;
            state = reader.take(rest, used);
            rest.remove_prefix(used);
        }
        EXPECT_EQ(state, platform::rpc::record_reader::state::too_large) << c.what;
    }
}

}  // namespace
