/*
 * Formats trace messages and hands them to one process-wide sink under one process-wide threshold;
 * a threshold of 0 makes every call return before any formatting. Both settings are plain globals
 * with no locking.
 */
#include "agent/engine/trace.h"

#include <cstdarg>
#include <cstdio>

#include "platform/text/text.h"

namespace bf {
namespace {

int threshold = 0;

// A function-local static, so the sink exists even for trace calls made during static
// initialisation.
std::function<void(int, const std::u16string&)>& sink() {
    static std::function<void(int, const std::u16string&)> instance;
    return instance;
}

}  // namespace

void trace(int level, const char16_t* format, ...) {
    // For example, with threshold 10, levels 5 and 10 are written and level 20 is dropped.
    if (threshold == 0 || level > threshold || format == nullptr) return;
    va_list args;
    va_start(args, format);
    const std::u16string message = platform::text::vformat(format, args);
    va_end(args);
    // An empty sink, including one reset with nullptr, falls back to standard error in UTF-8.
    if (sink()) {
        sink()(level, message);
    } else {
        std::fprintf(stderr, "%s\n", platform::text::utf16_to_utf8(message).c_str());
    }
}

void set_trace_threshold(int value) { threshold = value; }

void set_trace_sink(std::function<void(int, const std::u16string&)> replacement) {
    sink() = std::move(replacement);
}

}  // namespace bf
