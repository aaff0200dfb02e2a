// Sockets live in a folder only the user can enter, so only the user's own programs
// can reach a server or pose as one.
#include <sys/un.h>

#include <functional>
#include <system_error>

#include "platform/ipc/runtime_folder.h"
#include "platform/rpc/rpc.h"
#include "platform/text/text.h"

namespace platform::rpc {
namespace {

namespace fs = std::filesystem;

// The folder checks are the ones of every local socket and named object.
fs::path checked(const std::function<fs::path()>& make) {
    try {
        return make();
    } catch (const std::system_error& refused) {
        throw rpc_error(rpc_status::out_of_resources, refused.what());
    }
}

bool is_plain_name(std::u16string_view name) {
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(u"/\\", 0) == std::u16string_view::npos &&
           name.find(u'\0') == std::u16string_view::npos;
}

}  // namespace

fs::path runtime_folder() { return checked(ipc::user_runtime_folder); }

fs::path endpoint_socket(std::u16string_view pipe_name) {
    constexpr std::u16string_view kPipe = u"\\pipe\\";
    const bool pipe_form = pipe_name.size() > kPipe.size() &&
                           platform::text::equals_no_case(pipe_name.substr(0, kPipe.size()), kPipe);
    const auto name = pipe_form ? pipe_name.substr(kPipe.size()) : std::u16string_view();
    if (!is_plain_name(name))
        throw rpc_error(rpc_status::invalid_endpoint, "not a pipe name: " + text::utf16_to_utf8(pipe_name));
    const fs::path folder = runtime_folder() / "pipe";
    checked([&] {
        ipc::ensure_private_folder(folder);
        return folder;
    });
    fs::path socket = folder / text::utf16_to_utf8(name);
    if (socket.native().size() >= sizeof(sockaddr_un::sun_path))
        throw rpc_error(rpc_status::invalid_endpoint, "socket path too long: " + socket.string());
    return socket;
}

}  // namespace platform::rpc
