// Sockets live in a folder only the user can enter, so only the user's own programs
// can reach a server or pose as one.
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/rpc/rpc.h"
#include "platform/text/text.h"

namespace platform::rpc {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const fs::path& folder, const std::string& why) {
    throw rpc_error(rpc_status::out_of_resources, folder.string() + ": " + why);
}

void make_private_folder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail(folder, std::strerror(errno));
    struct stat state {};
    if (::lstat(folder.c_str(), &state) != 0) fail(folder, std::strerror(errno));
    if (!S_ISDIR(state.st_mode)) fail(folder, "is not a folder");
    if (state.st_uid != ::geteuid()) fail(folder, "belongs to another user");
    if ((state.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        fail(folder, std::strerror(errno));
}

bool is_plain_name(std::u16string_view name) {
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(u"/\\", 0) == std::u16string_view::npos &&
           name.find(u'\0') == std::u16string_view::npos;
}

}  // namespace

fs::path runtime_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const fs::path folder = runtime != nullptr && runtime[0] == '/'
                                ? fs::path(runtime) / "quorvex"
                                : fs::path("/tmp") / ("quorvex-" + std::to_string(::geteuid()));
    make_private_folder(folder);
    return folder;
}

fs::path endpoint_socket(std::u16string_view pipe_name) {
    constexpr std::u16string_view kPipe = u"\\pipe\\";
    const bool pipe_form = pipe_name.size() > kPipe.size() &&
                           platform::text::equals_no_case(pipe_name.substr(0, kPipe.size()), kPipe);
    const auto name = pipe_form ? pipe_name.substr(kPipe.size()) : std::u16string_view();
    if (!is_plain_name(name))
        throw rpc_error(rpc_status::invalid_endpoint, "not a pipe name: " + text::utf16_to_utf8(pipe_name));
    const fs::path folder = runtime_folder() / "pipe";
    make_private_folder(folder);
    fs::path socket = folder / text::utf16_to_utf8(name);
    if (socket.native().size() >= sizeof(sockaddr_un::sun_path))
        throw rpc_error(rpc_status::invalid_endpoint, "socket path too long: " + socket.string());
    return socket;
}

}  // namespace platform::rpc
