#include "plugins/Backup/agent_worker.h"

#include <chrono>

#include "platform/com/activation.h"

namespace backup {

AgentWorker::AgentWorker(PortFactory factory, Environment env, Deliver deliver, Pulse pulse)
    : factory_(std::move(factory)), env_(std::move(env)), deliver_(std::move(deliver)), pulse_(std::move(pulse)) {}

AgentWorker::~AgentWorker() { stop(); }

void AgentWorker::watch(std::chrono::milliseconds patience, Probe probe) {
    std::lock_guard lock(mutex_);
    patience_ = patience;
    probe_ = std::move(probe);
}

void AgentWorker::start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable() || stopping_) return;
    thread_ = std::thread([this] { run(); });
    watchdog_thread_ = std::thread([this] { watchdog(); });
}

bool AgentWorker::stuck() const {
    std::lock_guard lock(mutex_);
    return stuck_;
}

void AgentWorker::watchdog() {
    std::unique_lock lock(mutex_);
    while (!watchdog_ending_) {
        watchdog_wake_.wait_for(lock, std::chrono::milliseconds(200));
        if (watchdog_ending_) break;
        const auto now = std::chrono::steady_clock::now();
        if (!job_running_ || stuck_ || now - job_started_ < patience_) continue;
        // A long job on an engine that answers (a big restore) is work, not a hang;
        // it is asked again after another `patience`.
        if (probed_serial_ == job_serial_ && now - probed_at_ < patience_) continue;
        const std::uint64_t serial = job_serial_;
        Probe probe = probe_;
        lock.unlock();
        const bool answers = probe && probe();
        lock.lock();
        probed_serial_ = serial;
        probed_at_ = std::chrono::steady_clock::now();
        if (answers || !job_running_ || job_serial_ != serial || stopping_) continue;
        stuck_ = true;
        // Nothing queued behind the hang runs later by surprise: refreshes come again by
        // themselves, actions are told they did not run.
        std::size_t dropped_actions = 0;
        for (const auto& queued : jobs_)
            if (queued.first.empty()) ++dropped_actions;
        jobs_.clear();
        PageUpdate update;
        update.engine = EngineState::not_answering;
        if (dropped_actions > 0) {
            update.notices.push_back(Notice::error("EngineNotAnsweringRefused"));
            update.done = true;
        }
        // Handed on under the lock: the worker's "answering" update, made under the same
        // lock once the call returns, can then never overtake it.
        if (deliver_) deliver_({std::move(update)});
    }
}

void AgentWorker::stop(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    jobs_.clear();  // the host is ending: nothing queued is worth waiting for
    wake_.notify_all();
    watchdog_ending_ = true;
    watchdog_wake_.notify_all();
    if (watchdog_thread_.joinable() && watchdog_thread_.get_id() != std::this_thread::get_id()) {
        // It waits on nothing but its probe, which gives up after its own short time.
        lock.unlock();
        watchdog_thread_.join();
        lock.lock();
    }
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

bool AgentWorker::post(Job job, const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || stuck_) return false;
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
    return true;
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
        ++job_serial_;
        job_running_ = true;
        job_started_ = std::chrono::steady_clock::now();
        lock.unlock();
        std::vector<PageUpdate> updates;
        try {
            updates = job(*pages);
        } catch (const std::exception& e) {
            PageUpdate failed;
            failed.notices.push_back(Notice::error("PageFailed").with_detail(e.what()));
            failed.done = true;
            updates.push_back(std::move(failed));
        }
        lock.lock();
        job_running_ = false;
        if (stuck_) {
            // The engine answered the call it hung in: the page says so at once.
            stuck_ = false;
            PageUpdate back;
            back.engine = EngineState::answering;
            updates.insert(updates.begin(), std::move(back));
        }
        lock.unlock();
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
