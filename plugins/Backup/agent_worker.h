#pragma once
// The one thread that talks to the backup agent. It initialises its own apartment,
// creates the agent object there, runs the queued jobs in order and hands their page
// updates on; while pulsing it calls `pulse` about once a second. Nothing here waits
// on the engine from the caller's side: post() only queues.
#include <chrono>
#include <condition_variable>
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
    // Both are called on the worker thread.
    using Deliver = std::function<void(std::vector<PageUpdate>)>;
    using Pulse = std::function<void()>;

    AgentWorker(PortFactory factory, Environment env, Deliver deliver, Pulse pulse);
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
    // started yet (a refresh asked for twice runs once).
    void post(Job job, const std::string& key = {});
    void set_pulse(bool on);

private:
    void run();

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
};

}  // namespace backup
