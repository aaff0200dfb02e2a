/*
 * Turns failures into rpc_error exceptions: status_name gives each rpc_status its text, the
 * constructor builds what() from that text, the status number and a detail, and check_call maps a
 * client call's clnt_stat to one of the statuses.
 */
#include "platform/rpc/rpc.h"

namespace platform::rpc {

const char* status_name(rpc_status status) {
    switch (status) {
        case rpc_status::access_denied: return "access denied";
        case rpc_status::invalid_endpoint: return "invalid endpoint";
        case rpc_status::out_of_resources: return "out of resources";
        case rpc_status::server_unavailable: return "server unavailable";
        case rpc_status::call_failed: return "call failed";
        case rpc_status::protocol_error: return "protocol error";
        case rpc_status::endpoint_in_use: return "endpoint in use";
        case rpc_status::procedure_unavailable: return "procedure unavailable";
    }
    // Reached only for an rpc_status made from a number outside the enumeration.
    return "remote call failed";
}

rpc_error::rpc_error(rpc_status status, const std::string& detail)
    : std::runtime_error(std::string(status_name(status)) + " (" +
                         std::to_string(static_cast<int>(status)) + "): " + detail),
      status_(status) {}

void check_call(enum clnt_stat status) {
    if (status == RPC_SUCCESS) return;
    rpc_status kind = rpc_status::call_failed;
    switch (status) {
        case RPC_CANTENCODEARGS:
        case RPC_CANTDECODERES:
        case RPC_CANTDECODEARGS:
        case RPC_VERSMISMATCH:
            kind = rpc_status::protocol_error;
            break;
        case RPC_AUTHERROR:
            kind = rpc_status::access_denied;
            break;
        case RPC_PROGUNAVAIL:
        case RPC_PROGVERSMISMATCH:
        case RPC_PROCUNAVAIL:
            kind = rpc_status::procedure_unavailable;
            break;
        default:
            break;
    }
    // Every other failing status, a timeout among them, stays call_failed; e.g. RPC_PROCUNAVAIL
    // throws "procedure unavailable (1745): " followed by the library's text for it.
    throw rpc_error(kind, clnt_sperrno(status));
}

}  // namespace platform::rpc
