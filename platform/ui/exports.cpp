// The message functions under the plain names the plug-in contract header looks up.
#include "platform/ui/messages.h"

extern "C" {
// C linkage and default visibility keep the name unmangled and exported even where the program
// hides other symbols.
__attribute__((visibility("default"))) int QuorvexPostMessage(void* window, std::uint32_t message,
                                                               std::uintptr_t wparam,
                                                               std::intptr_t lparam) {
    // The bool becomes 1 or 0, so C callers need no bool type.
    return platform::ui::post_message(window, message, wparam, lparam) ? 1 : 0;
}
__attribute__((visibility("default"))) std::intptr_t QuorvexSendMessage(void* window,
                                                                       std::uint32_t message,
                                                                       std::uintptr_t wparam,
                                                                       std::intptr_t lparam) {
    // The handler's result passes back unchanged; 0 when the window has no handler or loses it
    // while waiting.
    return platform::ui::send_message(window, message, wparam, lparam);
}
}
