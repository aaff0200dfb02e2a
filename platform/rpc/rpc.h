#pragma once
// Remote procedure calls between the programs of one user: ONC RPC over Unix sockets
// in a private folder of the user, named the way the system names its pipes.
#include <rpc/rpc.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rpc/call_record.h"

namespace platform::rpc {

// Why a call did not happen or did not complete; the numbers are the RPC run time's.
enum class rpc_status : int {
    access_denied = 5,
    invalid_endpoint = 1706,       // the pipe name cannot name a socket
    out_of_resources = 1721,       // no socket, no folder, no memory
    server_unavailable = 1722,     // nobody answers on the endpoint
    call_failed = 1726,            // the connection broke or timed out during the call
    protocol_error = 1728,         // a side could not read what the other sent
    endpoint_in_use = 1740,        // another server already serves the endpoint
    procedure_unavailable = 1745,  // the server does not offer the program or procedure
};

const char* status_name(rpc_status status);

// A call that failed in transport. what() reads "<status name> (<number>): <detail>".
class rpc_error : public std::runtime_error {
public:
    rpc_error(rpc_status status, const std::string& detail);
    rpc_status status() const { return status_; }

private:
    rpc_status status_;
};

// The user's private runtime folder, as platform::ipc::user_runtime_folder() makes and
// checks it. Throws rpc_error (out_of_resources) when it is not safe.
std::filesystem::path runtime_folder();

// The socket of a pipe name: "\pipe\NAME" is "<runtime folder>/pipe/NAME". Throws
// rpc_error(invalid_endpoint) for any other form or a name that could leave the folder.
std::filesystem::path endpoint_socket(std::u16string_view pipe_name);

// Throws rpc_error for a call's status other than RPC_SUCCESS.
void check_call(enum clnt_stat status);

// One connection to a server for one or more calls; closed when it goes.
class client {
public:
    // Throws rpc_error(server_unavailable) when nobody answers on the socket.
    static client connect(const std::filesystem::path& socket, unsigned long program,
                          unsigned long version);
    ~client();
    client(client&& other) noexcept;
    client& operator=(client&& other) noexcept;
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    CLIENT* handle() const { return handle_; }

private:
    explicit client(CLIENT* handle) : handle_(handle) {}
    CLIENT* handle_ = nullptr;
};

// How much one server takes on. A connection at the limit makes room by closing the
// connection that has waited longest for its caller; a request (from its first byte to
// the last byte of its answer) that takes longer than the deadline loses its
// connection; a record larger than the bound is refused the same way.
struct server_limits {
    std::size_t max_connections = 256;
    std::size_t max_record_bytes = 1 << 20;
    std::chrono::milliseconds request_deadline{10000};
};

// A server on one socket. Only callers of the server's own user are served; others
// get an authentication error. Every connection is served on its own: a caller that
// stalls or does not read its answer holds up nobody else.
class server {
public:
    // Binds the socket. A socket left by a server that is gone is replaced; one whose
    // server still runs makes this throw rpc_error(endpoint_in_use).
  explicit server(const std::filesystem::path& socket, server_limits limits = {});
  ~server();  // removes the socket
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  void add_program(unsigned long program, unsigned long version, dispatch_function dispatch);
  // Serves until stop(); the connections still open are closed when it returns.
  void serve();
  // Safe to call from a signal handler or another thread.
  void stop();

  const std::filesystem::path& socket() const { return socket_; }

private:
    std::filesystem::path socket_;
    server_limits limits_;
    std::vector<program_entry> programs_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
};

// Ignores SIGPIPE unless the program handles it itself: a peer that went away must
// not end the process in the middle of a write.
void ignore_broken_pipes();

}  // namespace platform::rpc
