#pragma once
// The update hand-over of a running host: when the updater sets stop-client, the host
// appends its restart line to update.cmd, leaves the running-host count (the last one
// sets stop-server) and ends at once.
#include <memory>
#include <string>
#include <thread>

#include "host/counted_host.h"
#include "host/handover.h"

namespace host {

class c_stop_on_request {
public:
    // The program file's full path.
    virtual std::u16string GetModulePath();
    // Ends the process at once with exit code 0; nothing else runs.
    virtual void Terminate();

    // Start-up step 6, once per process: objects, exit handler, count, watcher thread.
    // False (with a message on stderr) when the objects cannot be had.
    bool start(const std::u16string& program_folder);

protected:
    ~c_stop_on_request() = default;

private:
    void watch();
    static void exit_handler();

    // The fields of the hand-over object, in their order.
    platform::ipc::Event* m_stopServer = nullptr;
    platform::ipc::Event* m_stopClient = nullptr;
    platform::ipc::RobustMutex* m_cmdFileMutex = nullptr;
    std::thread::native_handle_type m_watcher{};
    platform::ipc::SharedMemory* m_counterMapping = nullptr;
    std::int32_t* m_counter = nullptr;
    std::u16string m_programFolder;

    std::unique_ptr<HandOverObjects> objects_;
    // Guards the count and m_counter between the exit handler and the watcher.
    CountedHost count_;
};

// The process's one hand-over object; never destroyed (the process may end through
// exit while the detached watcher still waits).
c_stop_on_request& stop_on_request();

}  // namespace host
