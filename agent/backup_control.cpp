// Backup control: each method sends one engine command.
#include <string>

#include "agent/automation/agent.h"
#include "agent/automation/agent_guard.h"
#include "agent/logged_call.h"

namespace {

// Executes `cmd` under the guard; the text of a failure goes to `failure`.
template <class Kind>
HRESULT send(CAgent& agent, Kind& cmd, std::string* failure = nullptr) {
    // agent_guard turns any exception into the method's HRESULT. The catch only copies the text
    // out and rethrows, so that mapping still happens.
    return agent_guard([&] {
        try {
            agent.execute(cmd);
        } catch (const std::exception& e) {
            // The failure text is wanted only by logged calls, which pass it to AGENT_LOGGED_CALL
            // for its failure log line.
            if (failure != nullptr) *failure = e.what();
            throw;
        }
        return S_OK;
    });
}

}  // namespace

HRESULT CAgent::PerformInitialBackup() {
    static constexpr logged_call_texts texts{
        true, "Starting: Perform Initial Backup", "Successful: Perform Initial Backup",
        "Failed: Perform Initial Backup", "End: Perform Initial Backup"};
    // AGENT_LOGGED_CALL passes the lambda a string that send fills with the exception text before
    // rethrowing.
    return AGENT_LOGGED_CALL(m_logger, texts, [&](std::string& failure) {
        bf::command_synchronize synchronize;
        synchronize.wait = 0;
        return send(*this, synchronize, &failure);
    });
}

HRESULT CAgent::PerformInitialBackupForFolder(BSTR list) {
    static constexpr logged_call_texts texts{
        false, "Starting::PerformInitialBackupForFolder", "Successful::PerformInitialBackupForFolder",
        "Failed::PerformInitialBackupForFolder", "End: Perform Initial Backup"};
    // Same shape as PerformInitialBackup, but the command carries the folder list from the
    // argument.
    return AGENT_LOGGED_CALL(m_logger, texts, [&](std::string& failure) {
        return agent_guard([&] {
            bf::command_synchronize_list synchronize;
            synchronize.list = com::bstr_view(list);
            synchronize.wait = 0;
            return send(*this, synchronize, &failure);
        });
    });
}

HRESULT CAgent::PauseBackup() {
    // Sends a replication thread command with throttle_kbs set to 0, not a pause command.
    bf::command_replication_thread thread;
    thread.priority = 5;
    thread.throttle_kbs = 0;
    return send(*this, thread);
}

HRESULT CAgent::PauseRemoteBackup() {
    bf::command_pause pause;
    // Pause and resume send the same command and differ only in activate: 1 here, 0 in
    // ResumeRemoteBackup.
    pause.activate = 1;
    return send(*this, pause);
}

HRESULT CAgent::ResumeRemoteBackup() {
    bf::command_pause pause;
    pause.activate = 0;
    return send(*this, pause);
}

HRESULT CAgent::AbortQueue(BSTR nVersion) {
    return agent_guard([&] {
        bf::command_thread_control control;
        control.command = u"abort";
        // The BSTR argument is carried as the command's priority text, next to the abort command.
        control.priority = com::bstr_view(nVersion);
        return send(*this, control);
    });
}

HRESULT CAgent::HideTrayIcon() {
    bf::command_tray_config tray;
    // One command sets all three tray flags together.
    tray.disable_launch = 1;
    tray.hide_menu = 1;
    tray.hide_icon = 1;
    return send(*this, tray);
}

HRESULT CAgent::TestBackendServer() {
    // The engine's text names the step that failed (reach, credentials, pool, pass
    // phrase, write): the page shows it instead of a fixed text.
    return agent_guard([&] {
        bf::command_test_target test;
        // Calls execute directly instead of send, so no failure text is copied out; any exception
        // still goes to agent_guard.
        execute(test);
        return S_OK;
    });
}
