// Space figures, the number of remotely kept versions and the status record.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "agent/automation/agent.h"
#include "agent/automation/agent_guard.h"
#include "agent/automation/report_error.h"
#include "agent/logged_call.h"
#include "agent/record_texts.h"

namespace {

// The engine metric names. Each space property below reads or writes the curBytes of one of them.
constexpr char16_t local_pool_metric[] = u"LocalPoolMetric";
constexpr char16_t server_pool_quota_metric[] = u"ServerPoolQuota";
constexpr char16_t server_pool_metric[] = u"ServerPool";
constexpr char16_t server_pool_active_metric[] = u"ServerPoolActive";

}  // namespace

// Sends a metric get for one name and returns the curBytes that the reply filled in. The test
// shows that a reply "<metric/>" with no curBytes reads as -1, and that an engine error reply
// leaves execute as an exception.
LONGLONG CAgent::read_metric(std::u16string_view name) {
    bf::command_metric_get metric;
    metric.name = name;
    execute(metric);
    return metric.curBytes;
}

HRESULT CAgent::get_metric(std::u16string_view name, LONGLONG* pVal, std::string* failure) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = -1;  // also the answer of a failure
    // Because -1 is preset before the guarded call, a failed read leaves -1 in the caller's
    // variable; the test checks that 42 becomes -1.
    return agent_guard([&] {
        try {
            *pVal = read_metric(name);
        } catch (const std::exception& e) {
            // The text is copied out for a caller that logs it, then rethrown so that agent_guard
            // still turns it into the returned failure.
            if (failure != nullptr) *failure = e.what();
            throw;
        }
        return S_OK;
    });
}

HRESULT CAgent::put_metric(std::u16string_view name, LONGLONG value) {
    return agent_guard([&] {
        // -1 is the undefined value (the command then carries the name alone); no other
        // negative byte count means anything.
        if (value < -1) {
            // For example -5 is refused here before any command is sent. 2147483648 passes,
            // because a metric carries a 64-bit count.
            report_error("A space figure is a number of bytes: 0 or more, or -1 for none");
            return E_INVALIDARG;
        }
        bf::command_metric_set metric;
        metric.name = name;
        metric.curBytes = value;
        execute(metric);
        return S_OK;
    });
}

// Returns the stored field without an engine request. The test shows it reads -1 until a
// configuration change has refreshed it.
HRESULT CAgent::get_LocalSpaceAllocated(LONGLONG* pVal) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = m_local_space_allocated;
    return S_OK;
}

HRESULT CAgent::get_LocalSpaceUsed(LONGLONG* pVal) {
    if (pVal == nullptr) return E_POINTER;
    static constexpr logged_call_texts texts{
        false, "Starting: Get Local Space Used", "uccessful: Get Local Space Used",
        "Failed::Get Local Space Used", "End::Get Local Space Used"};
    // get_metric fills the failure text, and the logger writes it after the failure message in the
    // error log.
    return AGENT_LOGGED_CALL(m_logger, texts, [&](std::string& failure) {
        return get_metric(local_pool_metric, pVal, &failure);
    });
}

HRESULT CAgent::get_RemoteSpaceAllocated(LONGLONG* pVal) {
    return get_metric(server_pool_quota_metric, pVal);
}

HRESULT CAgent::put_RemoteSpaceAllocated(LONGLONG value) {
    return put_metric(server_pool_quota_metric, value);
}

HRESULT CAgent::get_RemoteSpaceUsed(LONGLONG* pVal) { return get_metric(server_pool_metric, pVal); }

HRESULT CAgent::put_RemoteSpaceUsed(LONGLONG value) { return put_metric(server_pool_metric, value); }

HRESULT CAgent::get_RemoteSpaceUsedWithoutVersion(LONGLONG* pVal) {
    return get_metric(server_pool_active_metric, pVal);
}

HRESULT CAgent::get_RemoteNoOfVersion(LONGLONG* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return agent_guard([&] {
        const bf::parameters_database database = fetch_database();
        // Only the first retain entry named exactly "remote" counts. The comparison is
        // case-sensitive, so "Remote" does not match, and a later duplicate is ignored.
        const auto remote = std::find_if(database.retains.begin(), database.retains.end(),
                                         [](const auto& r) { return r.name == u"remote"; });
        if (remote == database.retains.end()) {
            *pVal = 0;
            // A missing entry gives 0 with E_FAIL, and no text is reported.
            return E_FAIL;
        }
        *pVal = remote->category1files;
        return S_OK;
    });
}

HRESULT CAgent::put_RemoteNoOfVersion(LONGLONG value) {
    return agent_guard([&] {
        // The engine keeps a 32-bit count: a value it cannot hold must not be cut to one
        // that prunes versions.
        if (value < 0 || value > std::numeric_limits<std::int32_t>::max()) {
            // For example 4294967301 would become 5 if it were cast to 32 bits.
            report_error("The number of versions must lie between 0 and 2147483647");
            return E_INVALIDARG;
        }
        // Each put sends the whole retain rule for "remote": the count, a fixed category1duration
        // of "9999d" and category1gap 1.
        bf::command_retain retain;
        retain.name = u"remote";
        retain.category1duration = u"9999d";
        retain.category1files = static_cast<std::int32_t>(value);
        retain.category1gap = 1;
        execute(retain);
        return S_OK;
    });
}

HRESULT CAgent::GetStatusInformation(StatusInformation* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return agent_guard([&] {
        // Pending engine prompts are answered before the status command. The test shows their
        // answers going out as response commands ahead of "<status/>".
        answer_engine_prompts();
        bf::command_status status;
        execute(status);
        // fill_record maps the reply into the caller's record. The test shows that absent texts
        // become empty and absent numbers become -1.
        return fill_record(status, *pVal);
    });
}
