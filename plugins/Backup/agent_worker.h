#pragma once
// The one thread that talks to the backup agent. It initialises its own apartment,
// creates the agent object there, runs the queued jobs in order and hands their page
// updates on; while pulsing it calls `pulse` about once a second. Nothing here waits
// on the engine from the caller's side: post() only queues.
//
// A hung engine holds the worker inside an agent call for as long as the channel
// waits (half an hour). A watchdog thread notices a job that runs longer than
// `patience`, asks the engine directly whether it answers, and if it does not, hands
// on a "not answering" update from outside the worker and drops the queued work;
// post() then refuses actions at once instead of queueing them behind the hang. When
// the stuck job returns, an "answering" update follows.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/Backup/agent_port.h"
#include "plugins/Backup/backup_pages.h"

namespace backup {

class AgentWorker {
public:
    using PortFactory = std::function<std::unique_ptr<AgentPort>()>;
    using Job = std::function<std::vector<PageUpdate>(BackupPages&)>;
    // Both are called on the worker thread (Deliver also on the watchdog's, with the
    // worker's lock held: it must only queue).
    using Deliver = std::function<void(std::vector<PageUpdate>)>;
    using Pulse = std::function<void()>;

    // Called on the watchdog thread: true when the engine answered a quick request.
    using Probe = std::function<bool()>;

    AgentWorker(PortFactory factory, Environment env, Deliver deliver, Pulse pulse);
    // How long a job may run before the engine is asked whether it still answers; no
    // probe counts as "not answering". Set before start().
    void watch(std::chrono::milliseconds patience, Probe probe);
    ~AgentWorker();  // stops the thread
    AgentWorker(const AgentWorker&) = delete;
    AgentWorker& operator=(const AgentWorker&) = delete;

    // Starts the thread once; later calls do nothing.
    void start();
    // Drops the queued jobs and ends the thread (the agent is released on it). A job
    // still waiting for the engine is not waited for longer than `patience`: the
    // thread is then left to finish on its own, as the process is ending anyway.
    void stop(std::chrono::milliseconds patience = std::chrono::seconds(3));
    bool running() const;

    // Queues a job. A non-empty `key` replaces a job with the same key that has not
    // started yet (a refresh asked for twice runs once). False: refused, because the
    // engine does not answer (or the worker stops); the job will never run.
    bool post(Job job, const std::string& key = {});
    // True while a job hangs on an engine that does not answer.
    bool stuck() const;
    void set_pulse(bool on);

private:
    void run();
    void watchdog();

    PortFactory factory_;
    Environment env_;
    Deliver deliver_;
    Pulse pulse_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::string, Job>> jobs_;
    bool stopping_ = false;
    bool pulsing_ = false;
    bool finished_ = false;
    std::thread thread_;

    std::chrono::milliseconds patience_{4000};
    Probe probe_;
    std::uint64_t job_serial_ = 0;  // counts started jobs
    bool job_running_ = false;
    std::chrono::steady_clock::time_point job_started_;
    std::uint64_t probed_serial_ = 0;  // the job whose overrun the engine explained
    std::chrono::steady_clock::time_point probed_at_;
    bool stuck_ = false;
    bool watchdog_ending_ = false;
    std::condition_variable watchdog_wake_;
    std::thread watchdog_thread_;
};

}  // namespace backup
