#include "platform/process/testing/loopback_port.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace platform::process::testing {
namespace {

// A listener holds the port, also one a child inherited after its parent closed it;
// when the last holder goes, it is free at once.
TEST(LoopbackPort, FreeOnlyOnceNoListenerHoldsIt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int port = ntohs(address.sin_port);
    EXPECT_FALSE(loopback_port_free(port));

    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        char go = 0;
        ::close(release[1]);
        [[maybe_unused]] const auto got =
            ::read(release[0], &go, 1);  // holds the socket until told
        ::_exit(0);
    }
    ::close(release[0]);
    ::close(fd);
    EXPECT_FALSE(loopback_port_free(port)) << "the child still holds it";
    ::close(release[1]);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(wait_until_loopback_port_free(port, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace platform::process::testing
