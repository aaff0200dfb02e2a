// libFuzzer target: bytes as a connection to the configuration service delivers them:
// cut into records, each answered as a call of the configuration interface by the
// service itself (on a temporary folder), every answer checked for a sound reply record.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "configaccess/shared_config.h"
#include "configservice/config_service.h"
#include "configservice/dispatch.h"
#include "configservice/rpc_procedures.h"
#include "platform/rpc/call_record.h"

namespace {

namespace fs = std::filesystem;

// Set once in LLVMFuzzerInitialize and shared by every input, so stored values can carry from one
// input to the next.
fs::path g_root;
std::unique_ptr<configservice::config_service> g_service;
// answer_call picks the dispatcher from this table by program and version.
const std::vector<platform::rpc::program_entry> g_programs = {
    {SHARED_CONFIG_PROGRAM, SHARED_CONFIG_VERSION, configservice::dispatch_config},
    {SHARED_CONFIG_PROGRAM, SHARED_CONFIG_PING_VERSION, configservice::dispatch_ping},
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "config_requests_fuzz: %s\n", what);
    std::abort();
}

std::uint32_t big_endian(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) |
           u[3];
}

// A reply must start with a record mark: the high bit set and the length of the rest, so a 28-byte
// reply starts with 0x80000018. Then comes the call's own xid, then the message type REPLY. The
// record has no mark of its own, so its first word is the xid.
void check_reply(std::string_view record, const std::string& reply) {
    if (reply.empty()) return;  // no call: no answer
    // 4 bytes of record mark plus 12 for the xid, message type and reply status words.
    if (reply.size() < 4 + 12) fail("a reply shorter than its header");
    if (big_endian(reply.data()) != (0x80000000u | (reply.size() - 4)))
        fail("a reply whose record mark is wrong");
    if (record.size() < 4 || big_endian(reply.data() + 4) != big_endian(record.data()))
        fail("a reply to another call");
    if (big_endian(reply.data() + 8) != REPLY) fail("a reply that is no reply");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/config_requests_fuzz_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) fail("cannot make a temporary folder");
    g_root = pattern;
    fs::create_directories(g_root / "install" / "Backup" / "config");
    fs::create_directories(g_root / "data");
    // The log callback drops every text, so logging adds nothing to each run.
    g_service = std::make_unique<configservice::config_service>(g_root / "install", g_root / "data",
                                                                1 << 20, [](const std::string&) {});
    // Procedures must be bound to the service before any record is answered.
    configservice::serve_procedures_from(g_service.get());
    // Runs at process exit. The service ends before its folders are removed.
    std::atexit([] {
        g_service.reset();
        std::error_code ignored;
        fs::remove_all(g_root, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    // A new reader for each input, so no partly read record carries over. The argument 1 << 20 is
    // the per-record limit that state::too_large reports.
    platform::rpc::record_reader reader(1 << 20);
    while (!rest.empty()) {
        std::size_t used = 0;
        const auto state = reader.take(rest, used);
        if (used > rest.size()) fail("more taken than given");
        rest.remove_prefix(used);
        // A record over the limit ends the input, since nothing after it can be framed.
        if (state == platform::rpc::record_reader::state::too_large) break;
        if (state == platform::rpc::record_reader::state::incomplete) {
            // An incomplete record must have consumed every byte it was given.
            if (!rest.empty()) fail("incomplete with bytes left");
            break;
        }
        // As the service's own user, and as another one.
        const std::string& record = reader.record();
        // Each record is answered twice, with the last argument true and then false, and both
        // replies must be sound.
        check_reply(record, platform::rpc::answer_call(g_programs, record, true));
        const std::string refused = platform::rpc::answer_call(g_programs, record, false);
        check_reply(record, refused);
        // Moves the reader past the record just answered before the next take.
        reader.next_record();
    }
    return 0;
}
