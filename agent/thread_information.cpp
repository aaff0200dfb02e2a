// The engine's worker threads and its last replication.
#include <algorithm>
#include <chrono>
#include <vector>

#include "agent/automation/agent.h"
#include "agent/automation/agent_guard.h"
#include "agent/automation/report_error.h"
#include "agent/record_texts.h"
#include "agent/status_unavailable.h"

namespace {

// Between two answers to an engine that still prompts.
constexpr std::chrono::milliseconds prompt_pause{2000};

}  // namespace

// Queries all thread records and returns the first whose name equals `name` exactly, case
// included; when none matches it throws through throw_status_unavailable.
bf::parameters_thread_status CAgent::thread_status(std::u16string_view name) {
    bf::command_thread_status threads;
    or_status_unavailable([&]() -> auto& { return execute(threads); });
    const auto found =
        std::find_if(threads.thread_statuses.begin(), threads.thread_statuses.end(),
                     [&](const bf::parameters_thread_status& t) { return t.name == name; });
    if (found == threads.thread_statuses.end()) throw_status_unavailable();
    return *found;
}

// The out pointer is checked before any engine traffic; inside the guard, pending prompts are
// answered before the status query.
HRESULT CAgent::thread_information(std::u16string_view name, ThreadInformation* pThreadInfo) {
    if (pThreadInfo == nullptr) return E_POINTER;
    return agent_guard([&] {
        answer_engine_prompts();
        return fill_record(thread_status(name), *pThreadInfo);
    });
}

HRESULT CAgent::GetLocalThreadInformation(ThreadInformation* pThreadInfo) {
    return thread_information(u"Local", pThreadInfo);
}

HRESULT CAgent::GetRemoteThreadInformation(ThreadInformation* pThreadInfo) {
    return thread_information(u"Remote", pThreadInfo);
}

HRESULT CAgent::GetRestoreThreadInformation(ThreadInformation* pThreadInfo) {
    return thread_information(u"Restore", pThreadInfo);
}

HRESULT CAgent::GetScannerThreadInformation(ThreadInformation* pThreadInfo) {
    return thread_information(u"Scanner", pThreadInfo);
}

HRESULT CAgent::GetScheduleThreadInformation(ThreadInformation* pThreadInfo) {
    // The record must be named "Scheduled" exactly; a record named "Schedule" does not match.
    return thread_information(u"Scheduled", pThreadInfo);
}

HRESULT CAgent::GetPurgeThreadInformation(ThreadInformation* pThreadInfo) {
    return thread_information(u"Purge", pThreadInfo);
}

// A null array pointer, a null array or a null count is rejected before any command is sent.
HRESULT CAgent::GetAllThreadInformation(ThreadInformation** ppThredaInformation, INT* pnLength) {
    if (ppThredaInformation == nullptr || *ppThredaInformation == nullptr || pnLength == nullptr) {
        return E_POINTER;
    }
    return agent_guard(
        [&] {
            // Waits prompt_pause (2 s) between answers while the engine keeps prompting.
            answer_engine_prompts(prompt_pause);
            bf::command_thread_status threads;
            execute(threads);
            const auto& entries = threads.thread_statuses;
            // The caller's array has room for one element per named engine thread.
            if (entries.size() > max_thread_elements) return E_FAIL;
            std::vector<ThreadInformation> records(entries.size(), ThreadInformation{});
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const HRESULT hr = fill_record(entries[i], records[i]);
                if (FAILED(hr)) {
                    // Every record is freed, including the unfilled ones, which are still
                    // value-initialized.
                    for (auto& record : records) free_texts(record);
                    return hr;
                }
            }
            // Copying happens only after all fills succeed; from then on the caller owns the texts
            // in the copied records.
            std::copy(records.begin(), records.end(), *ppThredaInformation);
            *pnLength = static_cast<INT>(records.size());
            return S_OK;
        },
        engine_failure_policy::silent());
}

HRESULT CAgent::GetLastLog(ReplicationInformation* pReplicationInfo) {
    if (pReplicationInfo == nullptr) return E_POINTER;
    return agent_guard([&] {
        answer_engine_prompts();
        bf::command_tailfile tail;
        tail.path = u"";
        execute(tail);
        if (tail.replication_statuses.empty()) {
            report_error("No replication entry found");
            return E_FAIL;
        }
        // The first entry is taken; the engine lists replication entries newest first.
        return fill_record(tail.replication_statuses.front(), *pReplicationInfo);
    });
}
