#pragma once
// One running program per installation: the first one listens on a local socket named
// like its window class; later ones hand their command line to it and end.
//
// Wire record (the window message's data record): a 32-bit number (1), a 32-bit byte
// length (520), then 260 UTF-16 units, NUL-terminated and zero-filled. The receiver
// answers one byte once it has taken the record.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ipc {

inline constexpr std::uint32_t forward_record_number = 1;
inline constexpr std::size_t forward_units = 260;
using ForwardBuffer = std::array<char16_t, forward_units>;

// The line cut at 259 units (never between the two halves of a surrogate pair),
// NUL-terminated, the rest zero.
ForwardBuffer make_forward_buffer(std::u16string_view command_line);
// The text up to the first NUL; unit 259 always ends it.
std::u16string forward_buffer_text(const ForwardBuffer& buffer);

// Takes one waiting connection on an instance socket `listen_fd` (see SingleInstance::
// receive); usable by code that only has the socket.
std::optional<std::u16string> receive_forwarded(int listen_fd, const std::string& program_folder,
                                                std::string* refusal = nullptr,
                                                int timeout_ms = 1000);

class SingleInstance {
public:
    enum class Outcome {
        primary,     // this process is the instance and listens
        forwarded,   // the running instance took the line
        standalone,  // the name is held by a program of another folder: run alone, unreachable
        failed,      // the running instance could not be reached
    };

    // `folder` holds the socket (a private folder of the user), `name` is the class
    // name, `program_folder` (ending with '/') the folder both sides must run from.
    SingleInstance(std::filesystem::path folder, std::string name, std::string program_folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Becomes the instance, or hands `line` to the one that runs. `message` says why
    // on standalone and failed.
    Outcome claim_or_forward(const ForwardBuffer& line, std::string& message);

    // The listening socket (non-blocking) of the primary instance, else -1.
    int listening_fd() const { return listen_fd_; }
    // Takes one waiting connection. Returns its line when the peer is of this user and
    // folder and sent a sound record; anything else is refused and closed. A peer gets
    // `timeout_ms` to deliver.
    std::optional<std::u16string> receive(std::string* refusal = nullptr, int timeout_ms = 1000);

    const std::filesystem::path& socket_path() const { return socket_path_; }

private:
    bool listen_here(std::string& message);

    std::filesystem::path socket_path_;
    std::filesystem::path lock_path_;
    std::string program_folder_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
};

}  // namespace platform::ipc
