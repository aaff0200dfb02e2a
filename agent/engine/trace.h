#pragma once
// The agent's trace call: level and a wide printf-style message. It writes only while a
// threshold is set, and then only messages whose level is at or below it; nothing in the
// product sets one, so by default it neither formats nor writes anything.
#include <functional>
#include <string>

namespace bf {

void trace(int level, const char16_t* format, ...);

// Where formatted messages go (standard error unless replaced). Both for diagnostics
// and tests; not thread-safe against concurrent trace calls.
void set_trace_threshold(int threshold);
void set_trace_sink(std::function<void(int level, const std::u16string& message)> sink);

}  // namespace bf
