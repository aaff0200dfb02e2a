// Calls answered in memory: a transport of our own hands the generated dispatchers the
// arguments from the record and takes their reply into a buffer.
#include "platform/rpc/call_record.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace platform::rpc {
namespace {

// What the transport's operations work on during one call.
struct call_state {
    // Decoder over the call record, left just past the call header, so get_arguments reads the
    // procedure's arguments next.
    XDR arguments;
    // Copied into the reply so the caller can match it to this call.
    u_int32_t xid;
    // Filled by send_reply; stays empty when no reply is sent.
    std::string reply;
};

// xp_p1 points at the call_state on answer_call's stack, valid only during that call.
call_state& state_of(SVCXPRT* transport) { return *static_cast<call_state*>(transport->xp_p1); }

bool_t get_arguments(SVCXPRT* transport, xdrproc_t read, void* where) {
    return read(&state_of(transport).arguments, where);
}

// Frees what decoding allocated by running the same XDR routine in XDR_FREE mode; the record
// itself is not touched.
bool_t free_arguments(SVCXPRT*, xdrproc_t read, void* where) {
    XDR freeing{};
    freeing.x_op = XDR_FREE;
    return read(&freeing, where);
}

// Encodes into a buffer sized exactly by xdr_sizeof, four bytes in front kept for the record mark;
// a size of 0 or above 2^31 - 1 cannot form one fragment and is refused.
bool_t send_reply(SVCXPRT* transport, struct rpc_msg* message) {
    call_state& state = state_of(transport);
    message->rm_xid = state.xid;
    const u_long size = ::xdr_sizeof(reinterpret_cast<xdrproc_t>(xdr_replymsg), message);
    if (size == 0 || size > 0x7fffffffUL) return FALSE;
    std::string reply(4 + size, '\0');
    XDR out{};
    ::xdrmem_create(&out, reply.data() + 4, static_cast<u_int>(size), XDR_ENCODE);
    const bool encoded = ::xdr_replymsg(&out, message);
    XDR_DESTROY(&out);
    if (!encoded) return FALSE;
    // Top bit flags the last fragment, the low 31 bits give the length, written big-endian; e.g.
    // size 28 gives bytes 80 00 00 1C.
    const std::uint32_t mark = 0x80000000u | static_cast<std::uint32_t>(size);
    for (int i = 0; i < 4; ++i)
        reply[static_cast<std::size_t>(i)] = static_cast<char>(mark >> (24 - 8 * i));
    state.reply = std::move(reply);
    return TRUE;
}

// Operations this transport never needs: receiving and control fail, status is idle, and destroy
// does nothing because the transport lives on the stack.
bool_t no_receive(SVCXPRT*, struct rpc_msg*) { return FALSE; }
enum xprt_stat no_status(SVCXPRT*) { return XPRT_IDLE; }
void no_destroy(SVCXPRT*) {}
bool_t no_control(SVCXPRT*, const u_int, void*) { return FALSE; }

using operations = std::remove_pointer_t<decltype(SVCXPRT::xp_ops)>;
using operations2 = std::remove_pointer_t<decltype(SVCXPRT::xp_ops2)>;
// Initialised by position, so the order must match the fields of the library's operations struct.
operations kOperations = {no_receive, no_status,      get_arguments,
                          send_reply, free_arguments, no_destroy};
operations2 kOperations2 = {no_control};

}  // namespace

std::string answer_call(const std::vector<program_entry>& programs, std::string_view record,
                        bool caller_is_own_user) {
    // xdrmem_create takes a u_int length, so longer records get no answer.
    if (record.size() > 0xffffffffu) return {};
    call_state state{};
    ::xdrmem_create(&state.arguments, const_cast<char*>(record.data()),
                    static_cast<u_int>(record.size()), XDR_DECODE);
    // Credentials and verifier are read into buffers of their largest size.
    char credentials[MAX_AUTH_BYTES], verifier[MAX_AUTH_BYTES];
    rpc_msg message{};
    message.rm_call.cb_cred.oa_base = credentials;
    message.rm_call.cb_verf.oa_base = verifier;
    // A record that fails to decode, or is a reply, gets no answer.
    if (!::xdr_callmsg(&state.arguments, &message) || message.rm_direction != CALL) {
        XDR_DESTROY(&state.arguments);
        return {};
    }
    state.xid = message.rm_xid;

    // No socket lies behind this transport, hence fd -1; xp_p1 links its operations to state.
    SVCXPRT transport{};
    transport.xp_fd = -1;
    transport.xp_ops = &kOperations;
    transport.xp_ops2 = &kOperations2;
    transport.xp_verf = _null_auth;
    transport.xp_p1 = &state;

    svc_req request{};
    request.rq_prog = message.rm_call.cb_prog;
    request.rq_vers = message.rm_call.cb_vers;
    request.rq_proc = message.rm_call.cb_proc;
    request.rq_cred = message.rm_call.cb_cred;
    request.rq_xprt = &transport;

    // The version check comes before the user check; the denial names RPC_MSG_VERSION as both the
    // lowest and highest version supported.
    if (message.rm_call.cb_rpcvers != RPC_MSG_VERSION) {
        rpc_msg denied{};
        denied.rm_direction = REPLY;
        denied.rm_reply.rp_stat = MSG_DENIED;
        denied.rjcted_rply.rj_stat = RPC_MISMATCH;
        denied.rjcted_rply.rj_vers.low = RPC_MSG_VERSION;
        denied.rjcted_rply.rj_vers.high = RPC_MSG_VERSION;
        send_reply(&transport, &denied);
    } else if (!caller_is_own_user) {
        ::svcerr_weakauth(&transport);
    } else {
        // Scans every entry for the program, keeping its lowest and highest version; e.g. versions
        // 1 and 3 registered and 2 asked for reports a mismatch of 1 to 3. If entries repeat a
        // version, the last one dispatches.
        dispatch_function dispatch = nullptr;
        bool program_known = false;
        rpcvers_t low = ~rpcvers_t{0}, high = 0;
        for (const auto& entry : programs) {
            if (entry.program != request.rq_prog) continue;
            program_known = true;
            low = std::min<rpcvers_t>(low, entry.version);
            high = std::max<rpcvers_t>(high, entry.version);
            if (entry.version == request.rq_vers) dispatch = entry.dispatch;
        }
        if (dispatch != nullptr) {
            dispatch(&request, &transport);
        } else if (program_known) {
            ::svcerr_progvers(&transport, low, high);
        } else {
            ::svcerr_noprog(&transport);
        }
    }
    // The reply is empty when the dispatcher sent none.
    XDR_DESTROY(&state.arguments);
    return std::move(state.reply);
}

// A header split across calls is kept in header_ until all four bytes arrive. The loop's second
// condition lets a zero-length last fragment, or a further call after completion, return complete
// with nothing used.
record_reader::state record_reader::take(std::string_view data, std::size_t& used) {
    used = 0;
    while (used < data.size() || (!in_fragment_ && last_fragment_)) {
        if (!in_fragment_) {
            if (last_fragment_) return state::complete;
            while (header_bytes_ < 4 && used < data.size())
                header_[header_bytes_++] = static_cast<unsigned char>(data[used++]);
            if (header_bytes_ < 4) return state::incomplete;
            const std::uint32_t mark = (std::uint32_t{header_[0]} << 24) |
                                       (std::uint32_t{header_[1]} << 16) |
                                       (std::uint32_t{header_[2]} << 8) | header_[3];
            header_bytes_ = 0;
            last_fragment_ = (mark & 0x80000000u) != 0;
            fragment_left_ = mark & 0x7fffffffu;
            in_fragment_ = true;
            seen_fragment_ = true;
            // The check is against the room left, before any byte is buffered; record_ only grows
            // by fragments that passed it, so the subtraction never goes below zero.
            if (fragment_left_ > max_record_bytes_ - record_.size()) return state::too_large;
        }
        const std::size_t n = std::min(fragment_left_, data.size() - used);
        record_.append(data.data() + used, n);
        used += n;
        fragment_left_ -= n;
        if (fragment_left_ == 0) in_fragment_ = false;
    }
    return !in_fragment_ && last_fragment_ ? state::complete : state::incomplete;
}

// Clears every field, so the reader continues on the same stream with the next record's header.
void record_reader::next_record() {
    record_.clear();
    header_bytes_ = 0;
    fragment_left_ = 0;
    last_fragment_ = false;
    in_fragment_ = false;
    seen_fragment_ = false;
}

}  // namespace platform::rpc
