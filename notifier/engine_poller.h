#pragma once
// Reads the engine on a thread of its own, one reading per interval, so that a slow
// engine never holds up the tray. Menu commands are carried out on the same thread,
// followed at once by a fresh reading.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "notifier/protection_monitor.h"

namespace notifier {

class engine_poller {
  public:
    using reader = std::function<engine_reading()>;
    // Carries out a command; returns an empty text or why it failed.
    using command = std::function<std::string()>;
    // Called on the poller's thread with each reading, and with a command's failure.
    using reading_sink = std::function<void(engine_reading)>;
    using failure_sink = std::function<void(std::string)>;

    engine_poller(std::chrono::milliseconds interval, reader read, reading_sink on_reading,
                  failure_sink on_failure);
    ~engine_poller();
    engine_poller(const engine_poller&) = delete;
    engine_poller& operator=(const engine_poller&) = delete;

    // Queues a command (a later one replaces one not yet run) and wakes the thread.
    void run(command what);

  private:
    void loop();

    std::chrono::milliseconds interval_;
    reader read_;
    reading_sink on_reading_;
    failure_sink on_failure_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::optional<command> queued_;
    std::thread thread_;
};

}  // namespace notifier
