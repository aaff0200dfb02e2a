// libFuzzer target: the record a second launch hands to the running host, as the host
// reads it, and the forwarded line it carries, as the host reads that.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/start_options.h"
#include "platform/ipc/forward_receiver.h"
#include "platform/ipc/single_instance.h"
#include "platform/shell/shell.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "handover_record_fuzz: %s\n", what);
    std::abort();
}

std::string record_of(const platform::ipc::ForwardBuffer& buffer) {
    std::string record(8 + sizeof buffer, '\0');
    const std::uint32_t header[2] = {platform::ipc::forward_record_number, sizeof buffer};
    std::memcpy(record.data(), header, sizeof header);
    std::memcpy(record.data() + 8, buffer.data(), sizeof buffer);
    return record;
}

void check_line(std::u16string_view line) {
    const auto args = platform::shell::split_command_line(line);
    const host::ForwardedRequest request = host::parse_forwarded(line);
    if (!request.name.empty()) {
        bool named = false;
        for (const auto& arg : args) named = named || arg == request.name;
        if (!named) fail("the product name is none of the arguments");
    }
    if (request.to_page_handler && args.size() <= 2) fail("the page handler gets a short line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The bytes as a whole record, and as the buffer of a sound one.
    if (auto line = platform::ipc::decode_forward_record(bytes)) {
        if (line->size() > platform::ipc::forward_units - 1) fail("a line longer than the buffer");
        if (line->find(u'\0') != std::u16string::npos) fail("a line holding a NUL");
        check_line(*line);
    }
    platform::ipc::ForwardBuffer buffer{};
    std::memcpy(buffer.data(), bytes.data(), std::min(size, sizeof buffer));
    const std::u16string text = platform::ipc::forward_buffer_text(buffer);
    const auto decoded = platform::ipc::decode_forward_record(record_of(buffer));
    if (!decoded || *decoded != text) fail("a sound record read differently");
    // What a launch sends for that text comes back unchanged.
    const auto again =
        platform::ipc::decode_forward_record(record_of(platform::ipc::make_forward_buffer(text)));
    if (!again || *again != text) fail("a forwarded line changed on the way");
    check_line(text);
    return 0;
}
