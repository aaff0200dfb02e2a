/*
 * Tests read_file_tail against real files in a fresh temporary folder for each test. It covers the
 * tails of regular files of several sizes, the refusal of FIFOs, sockets, devices and folders, and
 * the difference between a path that names nothing and one that cannot be opened. The fixture's
 * write() puts a whole file in place before each call, and TearDown removes the folder with
 * everything made in it.
 */
#include "platform/files/file_tail.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::files::file_tail;
using platform::files::read_file_tail;

class FileTailTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer is passed and
        // the changed string is then taken as the folder.
        std::string pattern = (fs::temp_directory_path() / "file_tail_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path file = folder_ / name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the path is returned.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    fs::path folder_;
};

TEST_F(FileTailTest, ARegularFileGivesItsLastBytes) {
    // Each row traces the tail rule. Ten bytes with limit 4 start at offset 10 - 4 = 6 and give
    // "6789". A limit at or above the size gives the whole file at offset 0. The last row is built
    // with an explicit length so its NUL byte is kept: three bytes with limit 2 give offset 1.
    const struct {
        std::string content;
        std::size_t limit;
        std::string tail;
        std::uintmax_t offset;
    } cases[] = {
        {"0123456789", 4, "6789", 6},
        {"0123456789", 10, "0123456789", 0},
        {"0123456789", 100, "0123456789", 0},
        {"", 4, "", 0},
        {std::string("a\0b", 3), 2, std::string("\0b", 2), 1},
    };
    for (const auto& c : cases) {
        // Every row writes the same name again, and the stream truncates it, so each call sees
        // only that row's content.
        const file_tail tail = read_file_tail(write("log", c.content), c.limit);
        EXPECT_EQ(tail.result, file_tail::outcome::read);
        EXPECT_EQ(tail.bytes, c.tail);
        EXPECT_EQ(tail.offset, c.offset);
    }
}

TEST_F(FileTailTest, WhatIsNoRegularFileIsNeverRead) {
    const fs::path fifo = folder_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socket_path = folder_ / "socket";
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zero-filled, so copying at most one byte less than sun_path leaves a
    // terminating zero.
    socket_path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // A FIFO without a writer would keep a blocking open waiting; /dev/zero never ends.
    for (const fs::path& path : {fifo, socket_path, fs::path("/dev/zero"), folder_}) {
        // With a limit of 1 MiB, a read of /dev/zero would fill the tail, so an empty result shows
        // that nothing was read.
        const file_tail tail = read_file_tail(path, 1 << 20);
        EXPECT_EQ(tail.result, file_tail::outcome::not_regular) << path;
        EXPECT_TRUE(tail.bytes.empty()) << path;
    }
    ::close(s);
}

TEST_F(FileTailTest, AMissingFileIsToldApartFromOneThatCannotBeRead) {
    EXPECT_EQ(read_file_tail(folder_ / "none", 10).result, file_tail::outcome::missing);
    // A path below a regular file fails with ENOTDIR, yet it counts as missing, like a name that
    // is absent.
    EXPECT_EQ(read_file_tail(write("plain", "x") / "below", 10).result,
              file_tail::outcome::missing);
    const file_tail looped = read_file_tail(
        [&] {
            const fs::path loop = folder_ / "loop";
            // A link that points at itself makes opening fail with ELOOP, which comes back as
            // failed with that errno value.
            fs::create_symlink(loop, loop);
            return loop;
        }(),
        10);
    EXPECT_EQ(looped.result, file_tail::outcome::failed);
    EXPECT_EQ(looped.error, ELOOP);
}

}  // namespace
