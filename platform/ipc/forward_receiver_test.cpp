/*
 * Tests the receiver over real Unix sockets. A first SingleInstance claims the instance and a
 * ForwardReceiver serves its listening socket, while idle and half-sent connections crowd it and a
 * child process, as a second launch, forwards a command line. Lines arrive on the receiver's
 * thread and are collected under a mutex, and a condition variable lets the test thread wait for
 * them. A second test builds a wire record by hand, then spoils it, to show that only the exact
 * record decodes.
 */
#include "platform/ipc/forward_receiver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/ipc/peer.h"
#include "platform/ipc/single_instance.h"
#include "platform/ipc/testing/private_folder_test.h"

namespace platform::ipc {
namespace {

class ForwardReceiverTest : public testing::PrivateFolderTest {
  protected:
    void SetUp() override {
        PrivateFolderTest::SetUp();
        // The receiver compares each peer's program folder with this one, so the test and its
        // children must report the same folder.
        own_folder_ = program_folder_of(::getpid());
    }
    // Lines the receiver handed on, in order.
    void on_line(std::u16string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        changed_.notify_all();
    }
    // Blocks until at least count lines have arrived and returns a copy of all of them. It has no
    // timeout, so a lost line hangs the test.
    std::vector<std::u16string> wait_lines(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return lines_.size() >= count; });
        return lines_;
    }
    // Connects and returns the socket without sending anything. strncpy leaves room for the
    // terminator in sun_path.
    int connect_idle(const std::filesystem::path& socket) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    std::string own_folder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::u16string> lines_;
};

TEST_F(ForwardReceiverTest, ASecondLaunchGetsThroughWhileIdleConnectionsAreOpen) {
    SingleInstance first(folder_, "ZEWUI-42", own_folder_);
    std::string message;
    ASSERT_EQ(first.claim_or_forward(make_forward_buffer(u"product"), message),
              SingleInstance::Outcome::primary)
        << message;
    // The handlers run on the receiver's thread. Passing nullptr for refusals means they go
    // unreported.
    ForwardReceiver receiver(
        first.listening_fd(), own_folder_, [this](std::u16string line) { on_line(line); }, nullptr);
    // More than may wait at once, each sending nothing, and one sending half a record.
    std::vector<int> idle;
    // 100 idle senders exceed the default max_waiting of 64, so the oldest are dropped to make
    // room, and the rest run out at their deadline. The second launch must get through anyway.
    for (int i = 0; i < 100; ++i) idle.push_back(connect_idle(first.socket_path()));
    const int half = connect_idle(first.socket_path());
    // Only 4 of the 8 header bytes: this connection stays short until its deadline refuses it.
    ASSERT_EQ(::send(half, "\x01\x00\x00\x00", 4, MSG_NOSIGNAL), 4);

    const pid_t second = start_child([this] {
        SingleInstance launch(folder_, "ZEWUI-42", own_folder_);
        std::string why;
        return static_cast<int>(
            launch.claim_or_forward(make_forward_buffer(u"product /p Backup"), why));
    });
    // The child's exit status carries the Outcome its claim returned.
    EXPECT_EQ(wait_child(second), static_cast<int>(SingleInstance::Outcome::forwarded));
    EXPECT_EQ(wait_lines(1), std::vector<std::u16string>{u"product /p Backup"});
    for (int fd : idle) ::close(fd);
    ::close(half);
}

TEST(ForwardRecord, OnlyTheExactRecordIsALine) {
    const ForwardBuffer buffer = make_forward_buffer(u"product Backup");
    std::string record(8 + sizeof buffer, '\0');
    // decode_forward_record accepts this, so the header it checks is record number 1 followed by
    // 520 payload bytes.
    const std::uint32_t header[2] = {1, 520};
    std::memcpy(record.data(), header, 8);
    std::memcpy(record.data() + 8, buffer.data(), sizeof buffer);
    EXPECT_EQ(decode_forward_record(record), std::optional<std::u16string>(u"product Backup"));

    const struct {
        const char* what;
        std::size_t at;
        char value;
    } spoiled[] = {{"record number", 0, 2}, {"length", 4, 0x07}};
    for (const auto& c : spoiled) {
        std::string bad = record;
        bad[c.at] = c.value;
        EXPECT_FALSE(decode_forward_record(bad)) << c.what;
    }
    // One byte short and one byte long are both refused on size alone.
    EXPECT_FALSE(decode_forward_record(record.substr(0, record.size() - 1)));
    EXPECT_FALSE(decode_forward_record(record + '\0'));
}

}  // namespace
}  // namespace platform::ipc
