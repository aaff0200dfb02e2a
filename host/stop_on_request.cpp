// The watcher thread, the exit handler and the count of running hosts.
#include "host/stop_on_request.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/ipc/runtime_folder.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

namespace host {
namespace {

class StopOnRequest final : public c_stop_on_request {};

}  // namespace

c_stop_on_request& stop_on_request() {
    static auto* object = new StopOnRequest;  // never destroyed
    return *object;
}

std::u16string c_stop_on_request::GetModulePath() {
    return platform::text::utf8_to_utf16(platform::process::executable_path().string());
}

void c_stop_on_request::Terminate() { ::_exit(0); }

bool c_stop_on_request::start(const std::u16string& program_folder) {
    m_programFolder = program_folder;
    try {
        objects_ = std::make_unique<HandOverObjects>(platform::ipc::user_runtime_folder());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "product: no update hand-over: %s\n", error.what());
        return false;
    }
    m_stopServer = &objects_->stop_server;
    m_stopClient = &objects_->stop_client;
    m_cmdFileMutex = &objects_->cmd_file;
    m_counterMapping = &objects_->memory;
    m_counter = &objects_->running()->count;

    objects_->reinitialise_if_none_alive();
    // A stop request whose updater is gone would end this host at once.
    objects_->reset_stale_stop_request();
    objects_->add_host(::getpid());
    std::atexit(exit_handler);
    count_.join(m_counter);
    std::thread watcher([this] { watch(); });
    m_watcher = watcher.native_handle();
    watcher.detach();
    return true;
}

void c_stop_on_request::exit_handler() {
    c_stop_on_request& self = stop_on_request();
    // The watcher may be leaving at this moment; whoever comes second finds nothing to do.
    self.count_.leave([&self] { self.objects_->remove_host(::getpid()); });
}

void c_stop_on_request::watch() {
    m_stopClient->wait();
    m_cmdFileMutex->lock();
    const std::string program = platform::text::utf16_to_utf8(GetModulePath());
    const std::string line = restart_line(program);
    const std::string folder = platform::text::utf16_to_utf8(m_programFolder);
    if (line.empty()) {
        std::fprintf(stderr, "product: the program path holds a line break; no restart line for %s\n",
                     program.c_str());
        m_cmdFileMutex->unlock();
        return;  // the host keeps running and stays counted
    }
    if (!append_line(folder, line)) {
        std::perror(("product: cannot append to " + folder + kUpdateFile).c_str());
        m_cmdFileMutex->unlock();
        return;
    }
    m_cmdFileMutex->unlock();
    // The table keeps this host until it is gone, so the updater can wait for its end.
    const auto left = count_.leave_and_release([this] {
        m_counterMapping->unmap();
        m_counter = nullptr;
    });
    if (left && *left == 0) m_stopServer->set();
    Terminate();
}

}  // namespace host
