/*
 * Tests cross-thread window messages by registering a handler for the address of a fixture member,
 * which makes the test thread the GUI thread, and then running a GLib main loop on it. Worker
 * threads post or send; the handler records each message with the thread it ran on and stops the
 * loop on a dedicated quit message. A 5 s timeout stops the loop if a message is lost, so a
 * failure shows up as a failed assertion rather than a hang.
 */
#include "platform/ui/messages.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "productmanager/IKelbrin.h"

namespace platform::ui {
namespace {

struct Received {
    std::uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
    // Compared with the test thread's id to show delivery happened on the GUI thread.
    std::thread::id thread;
};

// A window of this thread whose handler records what it gets and answers wparam * 2.
class MessagesTest : public ::testing::Test {
protected:
    // Registering here records the test thread as the window's GUI thread.
    void SetUp() override {
        set_message_handler(window(), [this](std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
            received_.push_back({m, w, l, std::this_thread::get_id()});
            if (m == quit_message) g_main_loop_quit(loop_);
            // Doubling wparam gives sends a checkable answer: 21 comes back as 42.
            return static_cast<std::intptr_t>(w * 2);
        });
        // A loop over the default context (nullptr), which is where queued messages are attached.
        loop_ = g_main_loop_new(nullptr, FALSE);
    }
    void TearDown() override {
        // Clearing first means deliveries still queued find no handler and are dropped instead of
        // reaching this fixture.
        clear_message_handler(window());
        g_main_loop_unref(loop_);
    }
    // The address of window_ only serves as a unique handle; the registry never dereferences it.
    WindowHandle window() { return &window_; }
    // Runs the GUI loop until the quit message arrives (or 5 s pass).
    void run_loop() {
        // Stops the loop after 5 s if the quit message never arrives.
        const guint guard = g_timeout_add(5000, [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, loop_);
        g_main_loop_run(loop_);
        g_source_remove(guard);
    }

    static constexpr std::uint32_t quit_message = 0x7FFF;
    int window_ = 0;
    GMainLoop* loop_ = nullptr;
    std::vector<Received> received_;
};

TEST_F(MessagesTest, PostedFromAnotherThreadRunOnTheGuiThreadInOrder) {
    const auto gui = std::this_thread::get_id();
    std::thread worker([this] {
        // The worker may post before the loop runs; the messages wait in the default context until
        // it does.
        EXPECT_TRUE(post_message(window(), WM_PRODUCT_CALLBACK, 7, -3));
        EXPECT_TRUE(post_message(window(), WM_PRODUCT_PULSE, 0, 0));
        // Extreme values must pass through the queue unchanged.
        EXPECT_TRUE(post_message(window(), WM_PRODUCT_CALLBACK2, UINTPTR_MAX, INTPTR_MIN));
        EXPECT_TRUE(post_message(window(), quit_message, 0, 0));
    });
    run_loop();
    worker.join();
    ASSERT_EQ(received_.size(), 4u);
    EXPECT_EQ(received_[0].message, WM_PRODUCT_CALLBACK);
    EXPECT_EQ(received_[0].wparam, 7u);
    EXPECT_EQ(received_[0].lparam, -3);
    EXPECT_EQ(received_[1].message, WM_PRODUCT_PULSE);
    EXPECT_EQ(received_[2].wparam, UINTPTR_MAX);
    EXPECT_EQ(received_[2].lparam, INTPTR_MIN);
    for (const auto& r : received_) EXPECT_EQ(r.thread, gui);
}

TEST_F(MessagesTest, SendWaitsForTheGuiThreadsAnswer) {
    const auto gui = std::this_thread::get_id();
    std::intptr_t answer = 0;
    std::thread worker([&] {
        // Blocks until the loop on the test thread runs the handler; join makes the write to
        // answer visible after it.
        answer = send_message(window(), WM_PRODUCT_CALLBACK, 21, 0);
        post_message(window(), quit_message, 0, 0);
    });
    run_loop();
    worker.join();
    EXPECT_EQ(answer, 42);
    ASSERT_FALSE(received_.empty());
    EXPECT_EQ(received_[0].thread, gui);
}

TEST_F(MessagesTest, SendOnTheGuiThreadRunsAtOnce) {
    // No loop runs: waiting for one would hang.
    EXPECT_EQ(send_message(window(), WM_PRODUCT_CALLBACK, 5, 0), 10);
    ASSERT_EQ(received_.size(), 1u);
    // From inside a handler too (the loop owns the context then).
    set_message_handler(window(), [this](std::uint32_t m, std::uintptr_t w, std::intptr_t) {
        if (m == WM_PRODUCT_PULSE) {
            const auto inner = send_message(&window_ + 1, 0, 0, 0);  // no such window
            EXPECT_EQ(inner, 0);
            g_main_loop_quit(loop_);
        }
        return static_cast<std::intptr_t>(w);
    });
    int other = 0;
    set_message_handler(&other, [](std::uint32_t, std::uintptr_t w, std::intptr_t) {
        return static_cast<std::intptr_t>(w + 1);
    });
    set_message_handler(window(), [&](std::uint32_t, std::uintptr_t, std::intptr_t) {
        // Runs during loop dispatch on the GUI thread, so the send to the other window runs inline
        // (1 + 1 = 2) instead of waiting on the loop that is running it.
        EXPECT_EQ(send_message(&other, 0, 1, 0), 2);
        g_main_loop_quit(loop_);
        return std::intptr_t{0};
    });
    // Posting makes the handler run inside the loop, where that inline send is exercised.
    ASSERT_TRUE(post_message(window(), 0, 0, 0));
    run_loop();
    // The other window is a local, so its registration is removed before its address can be
    // reused.
    clear_message_handler(&other);
}

TEST_F(MessagesTest, PluginHelpersReachTheProgramsExports) {
    auto* view = static_cast<GtkWidget*>(window());
    std::intptr_t answer = 0;
    std::thread worker([&] {
        // The assertions expect these helpers to behave as send_message and post_message: 50 comes
        // back doubled, and an unknown window gives false and 0.
        answer = SendProductMessage(view, WM_PRODUCT_CALLBACK, 50, 1);
        EXPECT_TRUE(PostProductMessage(view, quit_message));
    });
    run_loop();
    worker.join();
    EXPECT_EQ(answer, 100);
    int unknown = 0;
    EXPECT_FALSE(PostProductMessage(reinterpret_cast<GtkWidget*>(&unknown), WM_PRODUCT_PULSE));
    EXPECT_EQ(SendProductMessage(reinterpret_cast<GtkWidget*>(&unknown), WM_PRODUCT_PULSE), 0);
}

TEST_F(MessagesTest, SenderIsReleasedWhenTheWindowGoesWithoutItsLoop) {
    // No loop runs, so the send can only end through its 100 ms poll noticing the window has gone;
    // a send that starts after the clear returns 0 at once, so either order gives 0.
    std::thread worker([this] { EXPECT_EQ(send_message(window(), WM_PRODUCT_CALLBACK, 1, 0), 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    clear_message_handler(window());
    worker.join();
    // The message queued for the gone window is dropped when the loop runs.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_TRUE(received_.empty());
}

}  // namespace
}  // namespace platform::ui
