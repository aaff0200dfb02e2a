#pragma once
// One ONC RPC call, taken apart and answered in memory: what a server connection does
// with each record it has read, without touching a socket. The record marking of the
// stream (fragments of at most 2^31 - 1 bytes, the last one flagged) is undone by
// record_reader, which refuses a record larger than its bound before it is buffered.
#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::rpc {

using dispatch_function = void (*)(struct svc_req*, SVCXPRT*);

struct program_entry {
    unsigned long program;
    unsigned long version;
    dispatch_function dispatch;
};

// Answers one call record (the body of a record, without its fragment headers) with a
// whole reply record, fragment header included; empty when the record is no call and
// gets no answer. A caller of another user gets an authentication error only.
std::string answer_call(const std::vector<program_entry>& programs, std::string_view record,
                        bool caller_is_own_user);

// Cuts a byte stream into records.
class record_reader {
  public:
    explicit record_reader(std::size_t max_record_bytes) : max_record_bytes_(max_record_bytes) {}

    enum class state { incomplete, complete, too_large };
    // Takes bytes from `data` up to the end of the current record at most; `used` says
    // how many. `complete` when a whole record is ready in record().
    state take(std::string_view data, std::size_t& used);
    const std::string& record() const { return record_; }
    // Forgets the record taken, for the next one.
    void next_record();
    // Whether part of a record has arrived.
    bool in_record() const { return header_bytes_ > 0 || !record_.empty() || seen_fragment_; }

  private:
    std::size_t max_record_bytes_;
    std::string record_;
    unsigned char header_[4] = {};
    std::size_t header_bytes_ = 0;
    std::size_t fragment_left_ = 0;
    bool last_fragment_ = false;
    bool in_fragment_ = false;
    bool seen_fragment_ = false;
};

}  // namespace platform::rpc
