/*
 * Tests the forward buffer's cutting and, in forked children, the single-instance handshake:
 * forwarding to the first instance, taking over a dead host's leftover socket, mutual refusal
 * across program folders, and acceptance of well-formed records only. Each child returns its
 * Outcome as its exit code, so the parent can compare it after receiving. The listener is
 * non-blocking, so the parent waits until it is readable before calling receive.
 */
#include "platform/ipc/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "platform/ipc/peer.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/ipc/testing/private_folder_test.h"

namespace platform::ipc {
namespace {

class SingleInstanceTest : public testing::PrivateFolderTest {
protected:
    // The forked children run the same test binary, so passing own_folder_ on both sides makes the
    // claimed and the real program folders match.
    void SetUp() override {
        PrivateFolderTest::SetUp();
        own_folder_ = program_folder_of(::getpid());
    }
    static bool wait_readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 5000) == 1;
    }
    // A child that claims the name with `folder` as its program folder.
    pid_t start_second(const std::string& program_folder, std::u16string line) {
        // The child's exit code is the Outcome value: primary 0, forwarded 1, standalone 2, failed
        // 3.
        return start_child([=, this] {
            SingleInstance second(folder_, "ZEWUI-42", program_folder);
            std::string message;
            return static_cast<int>(second.claim_or_forward(make_forward_buffer(line), message));
        });
    }

    std::string own_folder_;
};

TEST(ForwardBuffer, CutsAt259UnitsWithoutSplittingAPair) {
    struct Case {
        std::u16string line;
        std::size_t kept;
    };
    const std::u16string long_line(300, u'a');
    std::u16string pair_at_end(258, u'b');
    pair_at_end += u"\U0001F600";  // units 258 and 259: the pair would be split
    pair_at_end += u"tail";
    std::u16string pair_inside(257, u'c');
    pair_inside += u"\U0001F600";  // units 257 and 258: kept whole
    pair_inside += u"tail";
    // A short line stays whole, and 259 units stay whole. 300 units are cut to 259. A pair at
    // units 258 and 259 is dropped whole, leaving 258, while a pair at 257 and 258 still fits.
    const Case cases[] = {
        {u"product /p Backup", 17},
        {std::u16string(259, u'x'), 259},
        {long_line, 259},
        {pair_at_end, 258},
        {pair_inside, 259},
    };
    for (const auto& c : cases) {
        const ForwardBuffer buffer = make_forward_buffer(c.line);
        const std::u16string text = forward_buffer_text(buffer);
        EXPECT_EQ(text, c.line.substr(0, c.kept));
        for (std::size_t i = c.kept; i < forward_units; ++i) ASSERT_EQ(buffer[i], 0) << i;
    }
    ForwardBuffer full;
    full.fill(u'z');  // no terminator: unit 259 ends the text
    EXPECT_EQ(forward_buffer_text(full), std::u16string(259, u'z'));
}

TEST_F(SingleInstanceTest, SecondProcessForwardsItsLineToTheFirst) {
    SingleInstance first(folder_, "ZEWUI-42", own_folder_);
    std::string message;
    ASSERT_EQ(first.claim_or_forward(make_forward_buffer(u"product"), message),
              SingleInstance::Outcome::primary) << message;
    struct stat st {};
    ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const pid_t child = start_second(own_folder_, u"product /p Backup extra");
    // The child waits up to 5 seconds for the answer byte, so receive has to run before
    // wait_child.
    ASSERT_TRUE(wait_readable(first.listening_fd()));
    std::string refusal;
    const auto line = first.receive(&refusal);
    ASSERT_TRUE(line) << refusal;
    EXPECT_EQ(*line, u"product /p Backup extra");
    EXPECT_EQ(wait_child(child), static_cast<int>(SingleInstance::Outcome::forwarded));
}

TEST_F(SingleInstanceTest, StaleSocketOfADeadHostIsTakenOver) {
    // A host killed with its socket file left behind: bound, never listened, lock free.
    const pid_t dead = start_child([this] {
        SingleInstance host(folder_, "ZEWUI-42", own_folder_);
        std::string message;
        host.claim_or_forward(make_forward_buffer(u"x"), message);
        ::raise(SIGKILL);
        return 0;
    });
    wait_child(dead);
    ASSERT_TRUE(std::filesystem::exists(folder_ / "ZEWUI-42"));

    SingleInstance next(folder_, "ZEWUI-42", own_folder_);
    std::string message;
    // The lock is free, so the newcomer unlinks the leftover file and binds anew instead of
    // failing because the address is in use.
    ASSERT_EQ(next.claim_or_forward(make_forward_buffer(u"product"), message),
              SingleInstance::Outcome::primary) << message;
    const pid_t child = start_second(own_folder_, u"product Backup");
    ASSERT_TRUE(wait_readable(next.listening_fd()));
    const auto line = next.receive();
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, u"product Backup");
    EXPECT_EQ(wait_child(child), static_cast<int>(SingleInstance::Outcome::forwarded));
}

TEST_F(SingleInstanceTest, HostsOfDifferentFoldersNeverObeyEachOther) {
    // The running one is of another folder: the newcomer runs alone.
    {
        SingleInstance first(folder_, "ZEWUI-42", own_folder_);
        std::string message;
        ASSERT_EQ(first.claim_or_forward(make_forward_buffer(u"p"), message),
                  SingleInstance::Outcome::primary);
        // The child finds a listener whose real executable folder differs from the "/opt/Other/"
        // it claims, so it reports standalone without sending anything.
        const pid_t child = start_second("/opt/Other/", u"product Backup");
        EXPECT_EQ(wait_child(child), static_cast<int>(SingleInstance::Outcome::standalone));
    }
    // The newcomer is of another folder: the running one refuses its line.
    SingleInstance first(folder_, "ZEWUI-42", "/opt/Other/");
    std::string message;
    ASSERT_EQ(first.claim_or_forward(make_forward_buffer(u"p"), message),
              SingleInstance::Outcome::primary);
    const pid_t child = start_second(own_folder_, u"product Backup");
    ASSERT_TRUE(wait_readable(first.listening_fd()));
    std::string refusal;
    EXPECT_FALSE(first.receive(&refusal));
    EXPECT_NE(refusal.find("peer runs from"), std::string::npos) << refusal;
    EXPECT_EQ(wait_child(child), static_cast<int>(SingleInstance::Outcome::failed));
}

// Sends raw bytes to the instance socket as `uid` and reports whether it answered.
pid_t send_raw(const std::filesystem::path& path, const std::string& bytes, uid_t uid) {
    // Returns the pid in the parent. The child never returns: it exits 10 when setuid fails, 11
    // when connect fails, 0 when it gets an answer byte and 1 otherwise.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (uid != ::getuid() && ::setuid(uid) != 0) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char answer = 0;
    ::_exit(::recv(fd, &answer, 1, 0) == 1 ? 0 : 1);
}

// Builds the 8-byte header with the given number and length, then `payload` bytes whose first is
// 'A' and the rest zero. The length field may disagree with the payload.
std::string record(std::uint32_t number, std::uint32_t size, std::size_t payload) {
    std::string bytes(8 + payload, '\0');
    std::memcpy(bytes.data(), &number, 4);
    std::memcpy(bytes.data() + 4, &size, 4);
    bytes[8] = 'A';
    return bytes;
}

TEST_F(SingleInstanceTest, OnlySoundRecordsOfThisUserAreTaken) {
    SingleInstance first(folder_, "ZEWUI-42", own_folder_);
    std::string message;
    ASSERT_EQ(first.claim_or_forward(make_forward_buffer(u"p"), message),
              SingleInstance::Outcome::primary);
    struct Case {
        std::string bytes;
        bool taken;
    };
    // Only number 1 with length 520 and a full 520-byte body is taken. A wrong number, a length of
    // 519 or 1040, or a body cut to 100 bytes is refused, and the cut body only once the 300 ms
    // deadline passes.
    const Case cases[] = {
        {record(1, 520, 520), true},
        {record(2, 520, 520), false},
        {record(1, 519, 519), false},
        {record(1, 1040, 1040), false},
        {record(1, 520, 100), false},  // cut short: the peer's time runs out
    };
    for (const auto& c : cases) {
        const pid_t child = send_raw(first.socket_path(), c.bytes, ::getuid());
        ASSERT_TRUE(wait_readable(first.listening_fd()));
        EXPECT_EQ(first.receive(nullptr, 300).has_value(), c.taken);
        EXPECT_EQ(wait_child(child), c.taken ? 0 : 1);
    }
    // Staging a peer of another user needs setuid to an arbitrary uid, which only root may do.
    if (::getuid() != 0) GTEST_SKIP() << "another user's peer needs root to stage";
    // Open the folder so another account can reach the socket at all.
    ::chmod(root_.c_str(), 0755);
    ::chmod(folder_.c_str(), 0755);
    ::chmod(first.socket_path().c_str(), 0777);
    const pid_t child = send_raw(first.socket_path(), record(1, 520, 520), 65534);
    ASSERT_TRUE(wait_readable(first.listening_fd()));
    std::string refusal;
    EXPECT_FALSE(first.receive(&refusal));
    EXPECT_EQ(refusal, "peer of another user");
    EXPECT_EQ(wait_child(child), 1);
}

TEST_F(SingleInstanceTest, PrivateFolderRefusesOneOpenToOthers) {
    const auto open_folder = root_ / "open";
    std::filesystem::create_directory(open_folder);
    ::chmod(open_folder.c_str(), 0777);
    EXPECT_THROW(ensure_private_folder(open_folder), std::system_error);
    // A link to a good private folder is still refused, because lstat looks at the link itself and
    // not at the folder.
    std::filesystem::create_directory_symlink(folder_, root_ / "link");
    EXPECT_THROW(ensure_private_folder(root_ / "link"), std::system_error);
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    EXPECT_EQ(user_runtime_folder(), root_ / "quorvex");
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace platform::ipc
