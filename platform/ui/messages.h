#pragma once
// Posted and sent messages to a window of the GUI thread, from any thread.
// A window handle is the toolkit widget (GtkWidget*) passed as an opaque pointer.
#include <cstdint>
#include <functional>

namespace platform::ui {

using WindowHandle = void*;
using MessageHandler =
    std::function<std::intptr_t(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)>;

// Makes `handler` answer the messages of `window`. Called on the GUI thread (the thread
// that runs the default main context), which is where the handler will run.
void set_message_handler(WindowHandle window, MessageHandler handler);
// Later messages for `window` are dropped (posts) or answered 0 (sends).
void clear_message_handler(WindowHandle window);

// Queues the message for the GUI thread; false when `window` has no handler.
bool post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                  std::intptr_t lparam);
// Runs the handler on the GUI thread and returns its result. On the GUI thread itself the
// handler runs at once. 0 when `window` has no handler (or loses it while waiting).
std::intptr_t send_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                           std::intptr_t lparam);

}  // namespace platform::ui

// The same, exported by the program under the names plug-ins look up (exports.cpp, linked
// into the program as an object so that it stays exported).
extern "C" {
int QuorvexPostMessage(void* window, std::uint32_t message, std::uintptr_t wparam,
                       std::intptr_t lparam);
std::intptr_t QuorvexSendMessage(void* window, std::uint32_t message, std::uintptr_t wparam,
                                 std::intptr_t lparam);
}
