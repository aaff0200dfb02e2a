// The service as a program: start, refusal, stale sockets, detaching, stopping, and
// requests it must refuse without falling over.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "configaccess/shared_config.h"
#include "configservice/testing/running_service.h"
#include "platform/process/testing/run_program.h"
#include "platform/rpc/rpc.h"

namespace {

namespace fs = std::filesystem;
using configservice::testing::running_service;
using platform::process::testing::run_program;
using platform::rpc::testing::answers;

// Each test gets a fresh root folder from mkdtemp and a service already started on it. TearDown
// ends that service before removing the root, so no process is left serving a folder that no
// longer exists.
class ServiceProcess : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "service_root_XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so once it succeeds, pattern holds the created
        // folder. ASSERT_NE stops the test when it fails.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        service_ = std::make_unique<running_service>(root_);
    }
    void TearDown() override {
        // The service must go first: removing the root while its process still runs would pull the
        // folder from under it.
        service_.reset();
        fs::remove_all(root_);
    }
    fs::path root_;
    std::unique_ptr<running_service> service_;
};

// The fixture's service already holds the socket for this root. Another program on the same root
// must exit with 3, name that socket in its error output, and leave the first service still
// answering.
TEST_F(ServiceProcess, ASecondServiceOnTheSameSocketRefusesToStart) {
    const auto outcome = run_program(running_service::program(), {"--root", root_.string()});
    EXPECT_EQ(outcome.exit_code, 3);
    EXPECT_NE(outcome.err.find("already serves " + service_->socket().string()), std::string::npos) << outcome.err;
    EXPECT_TRUE(answers(service_->socket()));
}

// stop throws unless the process ended well, so reaching the check means the shutdown was clean
// and the socket file was then removed.
TEST_F(ServiceProcess, StopsOnSignalAndRemovesItsSocket) {
    service_->stop();
    EXPECT_FALSE(fs::exists(service_->socket()));
}

// After SIGKILL the socket file stays behind with nobody answering. A new start with -d must take
// it over and return 0 once detached. A third start is refused with 3 while the detached one holds
// it. That detached process is no longer owned by service_, so kill_detached ends it.
TEST_F(ServiceProcess, ReplacesTheSocketOfAKilledServiceAndDetaches) {
    service_->kill();
    EXPECT_TRUE(fs::exists(service_->socket()));  // left behind, nobody answers
    EXPECT_FALSE(answers(service_->socket()));
    const auto outcome = run_program(running_service::program(), {"-d", "--root", root_.string()});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_TRUE(answers(service_->socket()));
    // The detached one is stopped through its socket's owner: the second start is refused.
    EXPECT_EQ(run_program(running_service::program(), {"-d", "--root", root_.string()}).exit_code, 3);
    service_->kill_detached();
}

// Encodes a text with more units than the interface allows.
bool_t xdr_oversized_request(XDR* xdrs, void*) {
    // One unit beyond SHARED_CONFIG_MAX_TEXT_UNITS, so only the service's own decoding can refuse
    // it.
    std::vector<u_short> units(SHARED_CONFIG_MAX_TEXT_UNITS + 1, u'x');
    u_short* data = units.data();
    u_int size = static_cast<u_int>(units.size());
    config_text small{1, data};
    // Three one-unit texts come first, so the only argument past the limit is the final array.
    for (int i = 0; i < 3; ++i) {
        if (!xdr_config_text(xdrs, &small)) return FALSE;
    }
    // A maxsize of ~0u keeps the client's encoder from rejecting the count itself.
    return xdr_array(xdrs, reinterpret_cast<char**>(&data), &size, ~0u, sizeof(u_short),
                     reinterpret_cast<xdrproc_t>(xdr_u_short));
}

TEST_F(ServiceProcess, RefusesOversizedRequestsAndServesOn) {
    {
        // The scope closes this first connection before the ping, which then proves the service
        // still accepts new clients after refusing the request.
        const auto client = platform::rpc::client::connect(service_->socket(), SHARED_CONFIG_PROGRAM,
                                                           SHARED_CONFIG_VERSION);
        config_text_result result{};
        const timeval timeout{10, 0};
        const auto status = clnt_call(client.handle(), 2, reinterpret_cast<xdrproc_t>(xdr_oversized_request),
                                      nullptr, reinterpret_cast<xdrproc_t>(xdr_config_text_result),
                                      reinterpret_cast<char*>(&result), timeout);
        EXPECT_EQ(status, RPC_CANTDECODEARGS);
    }
    const auto client = platform::rpc::client::connect(service_->socket(), SHARED_CONFIG_PROGRAM,
                                                       SHARED_CONFIG_PING_VERSION);
    EXPECT_EQ(rpcping_100(nullptr, client.handle()), RPC_SUCCESS);
}

}  // namespace
