/*
 * Because the constructor starts the thread, the first reading comes without any command. Each
 * turn of the loop runs the queued command if there is one, always takes a reading, then waits for
 * the interval or until run or the destructor wakes it. thread_ is declared last, so every member
 * it uses is ready before the thread starts.
 */
#include "notifier/engine_poller.h"

namespace notifier {

engine_poller::engine_poller(std::chrono::milliseconds interval, reader read,
                             reading_sink on_reading, failure_sink on_failure)
    : interval_(interval),
      read_(std::move(read)),
      on_reading_(std::move(on_reading)),
      on_failure_(std::move(on_failure)),
      thread_([this] { loop(); }) {}

engine_poller::~engine_poller() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void engine_poller::run(command what) {
    {
        std::lock_guard lock(mutex_);
        queued_ = std::move(what);
    }
    wake_.notify_all();
}

void engine_poller::loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The command is taken out under the lock, but it and the reading run unlocked, so run
        // never waits behind a slow engine.
        std::optional<command> next = std::move(queued_);
        queued_.reset();
        lock.unlock();
        if (next) {
            if (std::string failure = (*next)(); !failure.empty()) on_failure_(std::move(failure));
        }
        on_reading_(read_());
        lock.lock();
        wake_.wait_for(lock, interval_, [this] { return stopping_ || queued_.has_value(); });
    }
}

}  // namespace notifier
