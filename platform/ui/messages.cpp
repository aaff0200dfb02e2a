// Window messages over the GLib main context of the GUI thread.
#include "platform/ui/messages.h"

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace platform::ui {
namespace {

struct Registration {
    std::shared_ptr<MessageHandler> handler;
    std::thread::id gui_thread;
};

std::mutex registry_mutex;
std::map<WindowHandle, Registration>& registry() {
    static auto* windows = new std::map<WindowHandle, Registration>;  // lives for the process
    return *windows;
}

std::optional<Registration> find(WindowHandle window) {
    std::lock_guard lock(registry_mutex);
    const auto it = registry().find(window);
    if (it == registry().end()) return std::nullopt;
    return it->second;
}

// The answer of a sent message, shared by the waiting sender and the GUI thread.
struct Reply {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    std::intptr_t result = 0;
};

struct Delivery {
    WindowHandle window;
    std::uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
    std::shared_ptr<Reply> reply;  // null for a posted message
};

// Looked up again at delivery: the window may have gone since the message was queued.
gboolean deliver(gpointer data) {
    const auto* d = static_cast<Delivery*>(data);
    std::intptr_t result = 0;
    if (const auto reg = find(d->window)) result = (*reg->handler)(d->message, d->wparam, d->lparam);
    if (d->reply) {
        std::lock_guard lock(d->reply->mutex);
        d->reply->result = result;
        d->reply->done = true;
        d->reply->done_changed.notify_all();
    }
    return G_SOURCE_REMOVE;
}

void queue(Delivery* delivery) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, deliver, delivery,
                          [](gpointer data) { delete static_cast<Delivery*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}  // namespace

void set_message_handler(WindowHandle window, MessageHandler handler) {
    std::lock_guard lock(registry_mutex);
    registry()[window] = {std::make_shared<MessageHandler>(std::move(handler)),
                          std::this_thread::get_id()};
}

void clear_message_handler(WindowHandle window) {
    std::lock_guard lock(registry_mutex);
    registry().erase(window);
}

bool post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                  std::intptr_t lparam) {
    if (!find(window)) return false;
    queue(new Delivery{window, message, wparam, lparam, nullptr});
    return true;
}

std::intptr_t send_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                           std::intptr_t lparam) {
    const auto reg = find(window);
    if (!reg) return 0;
    // Waiting for the GUI thread on the GUI thread would never end.
    if (reg->gui_thread == std::this_thread::get_id() ||
        g_main_context_is_owner(g_main_context_default()))
        return (*reg->handler)(message, wparam, lparam);
    auto reply = std::make_shared<Reply>();
    queue(new Delivery{window, message, wparam, lparam, reply});
    std::unique_lock lock(reply->mutex);
    while (!reply->done_changed.wait_for(lock, std::chrono::milliseconds(100),
                                         [&] { return reply->done; })) {
        // A window destroyed while its loop no longer runs would keep us here for ever.
        lock.unlock();
        const bool alive = find(window).has_value();
        lock.lock();
        if (!alive && !reply->done) return 0;
    }
    return reply->result;
}

}  // namespace platform::ui
