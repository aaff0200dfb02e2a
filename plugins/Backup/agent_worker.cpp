#include "plugins/Backup/agent_worker.h"

#include <chrono>

#include "platform/com/activation.h"

namespace backup {

AgentWorker::AgentWorker(PortFactory factory, Environment env, Deliver deliver, Pulse pulse)
    : factory_(std::move(factory)), env_(std::move(env)), deliver_(std::move(deliver)), pulse_(std::move(pulse)) {}

AgentWorker::~AgentWorker() { stop(); }

void AgentWorker::start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable() || stopping_) return;
    thread_ = std::thread([this] { run(); });
}

void AgentWorker::stop(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    jobs_.clear();  // the host is ending: nothing queued is worth waiting for
    wake_.notify_all();
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    const bool ended = wake_.wait_for(lock, patience, [this] { return finished_; });
    lock.unlock();
    if (ended)
        thread_.join();
    else
        thread_.detach();
}

bool AgentWorker::running() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable() && !stopping_;
}

void AgentWorker::post(Job job, const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        bool replaced = false;
        if (!key.empty()) {
            for (auto& queued : jobs_) {
                if (queued.first == key) {
                    queued.second = std::move(job);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) jobs_.emplace_back(key, std::move(job));
    }
    wake_.notify_all();
}

void AgentWorker::set_pulse(bool on) {
    {
        std::lock_guard lock(mutex_);
        pulsing_ = on;
    }
    wake_.notify_all();
}

void AgentWorker::run() {
    com::apartment apartment;
    std::unique_ptr<AgentPort> port = factory_();
    auto pages = std::make_unique<BackupPages>(*port, env_);
    auto next_pulse = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (jobs_.empty() && !stopping_) {
            if (pulsing_)
                wake_.wait_until(lock, next_pulse);
            else
                wake_.wait(lock);
        }
        if (pulsing_ && std::chrono::steady_clock::now() >= next_pulse) {
            next_pulse = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            lock.unlock();
            if (pulse_) pulse_();
            lock.lock();
        }
        if (jobs_.empty()) {
            if (stopping_) break;
            continue;
        }
        Job job = std::move(jobs_.front().second);
        jobs_.pop_front();
        lock.unlock();
        std::vector<PageUpdate> updates;
        try {
            updates = job(*pages);
        } catch (const std::exception& e) {
            updates.push_back(PageUpdate{"", {}, {Notice::error("AgentCallFailed", {"page", e.what()})}, {}, false});
        }
        if (deliver_ && !updates.empty()) deliver_(std::move(updates));
        lock.lock();
    }
    lock.unlock();
    // The agent goes in its own apartment, before the apartment ends.
    pages.reset();
    port.reset();
    lock.lock();
    finished_ = true;
    wake_.notify_all();
}

}  // namespace backup
