// Callers that stall, do not read or just hold connections open must not hold up
// anybody else, nor the service's own end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "configaccess/shared_config.h"
#include "configaccess/wire_text.h"
#include "configservice/testing/running_service.h"
#include "platform/rpc/rpc.h"

namespace {

namespace fs = std::filesystem;
using configservice::testing::running_service;
using sarvex::wire_text;

// A connection of our own, written byte for byte.
class raw_connection {
  public:
    // Never throws: a failed socket or connect only leaves connected_ false. A path longer than
    // sun_path is cut to fit.
    explicit raw_connection(const fs::path& socket) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        connected_ =
            fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~raw_connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    raw_connection(const raw_connection&) = delete;
    raw_connection& operator=(const raw_connection&) = delete;

    bool connected() const { return connected_; }
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the test;
    // success means every byte went in one call.
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

// A whole call record: header, arguments, record mark.
std::string call_record(u_long procedure, xdrproc_t write_arguments, void* arguments) {
    // A call header built by hand with null credentials; the xid is fixed because no reply is
    // read.
    rpc_msg call{};
    call.rm_xid = 7;
    call.rm_direction = CALL;
    call.rm_call.cb_rpcvers = RPC_MSG_VERSION;
    call.rm_call.cb_prog = SHARED_CONFIG_PROGRAM;
    call.rm_call.cb_vers = SHARED_CONFIG_VERSION;
    call.rm_call.cb_proc = procedure;
    call.rm_call.cb_cred = _null_auth;
    call.rm_call.cb_verf = _null_auth;
    // 64 KiB holds the header and the small argument structs encoded here; the string is cut to
    // the encoded length afterwards.
    std::string body(1 << 16, '\0');
    XDR out{};
    xdrmem_create(&out, body.data(), static_cast<u_int>(body.size()), XDR_ENCODE);
    EXPECT_TRUE(xdr_callmsg(&out, &call) && write_arguments(&out, arguments));
    body.resize(xdr_getpos(&out));
    // The record mark sets the high bit for the last fragment and the length in the low 31 bits,
    // in network byte order.
    const std::uint32_t mark = htonl(0x80000000u | static_cast<std::uint32_t>(body.size()));
    return std::string(reinterpret_cast<const char*>(&mark), 4) + body;
}

class ServiceClients : public ::testing::Test {
  protected:
    // Each test gets a fresh root folder and a service of its own.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "service_clients_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        service_ = std::make_unique<running_service>(root_);
    }
    void TearDown() override {
        // The service stops before its folder is removed.
        service_.reset();
        fs::remove_all(root_);
    }

    // A get on a connection of its own; the client gives up after 25 s.
    clnt_stat get_value(config_text_result& result) {
        // A new connection for each get, apart from the stalled connections it must not wait
        // behind.
        const auto client = platform::rpc::client::connect(
            service_->socket(), SHARED_CONFIG_PROGRAM, SHARED_CONFIG_VERSION);
        wire_text product(u"Backup"), config(u"Settings"), section(u"General"), key(u"Colour");
        return rpcgetproductvalue_1(product.get(), config.get(), section.get(), key.get(), &result,
                                    client.handle());
    }
    void expect_get_answered(const std::string& while_what) {
        config_text_result result{};
        EXPECT_EQ(get_value(result), RPC_SUCCESS) << while_what;
        // Frees what decoding the reply allocated.
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_config_text_result),
                 reinterpret_cast<char*>(&result));
    }

    fs::path root_;
    std::unique_ptr<running_service> service_;
};

TEST_F(ServiceClients, AStalledOrNonReadingCallerDelaysNobody) {
    {
        const auto client = platform::rpc::client::connect(
            service_->socket(), SHARED_CONFIG_PROGRAM, SHARED_CONFIG_VERSION);
        // The read case below asks for this file and never reads the 16 MiB reply.
        std::vector<char> data(16 << 20, 'x');
        wire_text product(u"Backup"), file(u"big.bin");
        int written = 0;
        ASSERT_EQ(rpcwriteproductfile_1(product.get(), file.get(), static_cast<int>(data.size()),
                                        config_bytes{static_cast<u_int>(data.size()), data.data()},
                                        &written, client.handle()),
                  RPC_SUCCESS);
        // A nonzero result means the service stored the file.
        ASSERT_NE(written, 0);
    }
    wire_text product(u"Backup"), file(u"big.bin");
    rpcreadproductfile_1_argument read_big{product.get(), file.get()};
    const std::string read_call =
        call_record(RpcReadProductFile,
                    reinterpret_cast<xdrproc_t>(xdr_rpcreadproductfile_1_argument), &read_big);
    const struct {
        const char* what;
        std::function<std::string()> bytes;
    } cases[] = {
        // A record that announces 1,000 bytes of which 10 come.
        {"14 of 1,004 bytes sent",
         [] { return std::string("\x80\x00\x03\xe8", 4) + std::string(10, '\0'); }},
        {"a 16 MiB file asked for and never read", [&] { return read_call; }},
        {"half a header sent", [] { return std::string("\x80\x00", 2); }},
    };
    // Each stalled connection stays open until the end of its turn, through the get that must
    // still be answered.
    for (const auto& c : cases) {
        raw_connection stalled(service_->socket());
        ASSERT_TRUE(stalled.connected()) << c.what;
        ASSERT_TRUE(stalled.send(c.bytes())) << c.what;
        // The stalled caller stays connected while the other one's get is answered.
        expect_get_answered(c.what);
    }
}

TEST_F(ServiceClients, ManyIdleConnectionsDoNotPreventAGet) {
    // A desktop's usual limit for the service; this test needs more for itself.
    rlimit files{};
    // The hard limit bounds how far the test may raise its own soft limit.
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_GE(files.rlim_max, 1200u) << "this test needs 1,200 open files";
    service_->stop();
    rlimit service_files = files;
    // The soft limit is lowered before start() so the service's process inherits 1024 descriptors,
    // fewer than the 1,100 connections opened below.
    service_files.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &service_files), 0);
    service_->start();
    rlimit own_files = files;
    // The test raises its own limit to the hard one to hold 1,100 sockets besides its other files.
    own_files.rlim_cur = files.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own_files), 0);

    std::vector<std::unique_ptr<raw_connection>> idle;
    for (int i = 0; i < 1100; ++i) {
        idle.push_back(std::make_unique<raw_connection>(service_->socket()));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    expect_get_answered("1,100 idle connections open");
    // The connections close before the limit drops back to what it was.
    idle.clear();
    ::setrlimit(RLIMIT_NOFILE, &files);
}

TEST_F(ServiceClients, EndsOnSignalWhileACallerStalls) {
    raw_connection stalled(service_->socket());
    // The same 14 of 1,004 bytes as the first case of AStalledOrNonReadingCallerDelaysNobody, left
    // unfinished while the signal comes.
    ASSERT_TRUE(stalled.send(std::string("\x80\x00\x03\xe8", 4) + std::string(10, '\0')));
    expect_get_answered("before the signal");
    const int pid = service_->pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // A guard against waiting for ever, far above the moment it takes. The child is
    // left unreaped for stop() to collect.
    bool ended = false;
    // 2,000 tries 10 ms apart give the 20 s named in the failure message.
    for (int i = 0; i < 2000 && !ended; ++i) {
        siginfo_t info{};
        // WNOHANG returns at once, with si_pid left 0 while the child runs; WNOWAIT keeps the
        // child waitable so stop() can still reap it.
        ended = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(ended) << "the service still runs 20 s after SIGTERM";
    EXPECT_NO_THROW(service_->stop());  // its exit code is 0
}

}  // namespace
