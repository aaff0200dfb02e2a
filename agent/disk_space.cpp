// Disk space and last event, read from the engine's replication log file.
#include "agent/automation/agent.h"
#include "agent/engine/commands.h"
#include "agent/engine/communicator_log.h"
#include "agent/engine/executors.h"
#include "agent/files_guard.h"
#include "agent/log_time.h"
#include "agent/replication_log_summary.h"
#include "agent/text_out.h"

namespace {

// The log is read through read_tailfile_from_log into a local command object, and only its
// replication status records are kept, moved out of it.
std::vector<bf::parameters_replication_status> read_replication_log(BSTR path) {
    bf::command_tailfile log;
    log.path = com::bstr_view(path);
    bf::read_tailfile_from_log(log);
    return std::move(log.replication_statuses);
}

}  // namespace

HRESULT CAgent::GetDiskSpace(BSTR bstrTimeStamp, BSTR bstrLogPath, LONGLONG* plDiskSpace,
                             BSTR* pbstrlastFile, LONGLONG* plLastFileSize) {
    return files_guard([&]() -> HRESULT {
        // All three out pointers are checked before anything is logged or read, so a null one
        // returns E_POINTER at once.
        if (plDiskSpace == nullptr || pbstrlastFile == nullptr || plLastFileSize == nullptr) {
            return E_POINTER;
        }
        const std::u16string_view stamp = com::bstr_view(bstrTimeStamp);
        COMMUNICATOR_LOG_INFO(m_logger, "Agent", "Get Disk Space after time = ", stamp);
        // A stamp not in M/D/Y h:m:s form yields no key, and the call returns through fail_with
        // with E_INVALIDARG.
        const std::optional<date_time_key> after = timestamp_key(stamp);
        if (!after) {
            return fail_with("The time stamp is not of the form M/D/Y h:m:s", E_INVALIDARG);
        }
        const disk_space_summary summary = summarise_disk_space(
            read_replication_log(bstrLogPath), *after, [&](std::u16string_view src) {
                COMMUNICATOR_LOG_INFO(m_logger, "Agent", "CAgent::GetDiskSpace() FileName : ", src);
            });
        // With no known last file, the name and its size are left unwritten, while the byte count
        // is still set.
        if (summary.last_file_known) {
            // If the name cannot be written, the call returns that failure before either number is
            // set.
            const HRESULT written = return_text(summary.last_file, pbstrlastFile);
            if (FAILED(written)) return written;
            *plLastFileSize = summary.last_file_size;
        }
        *plDiskSpace = summary.bytes;
        return S_OK;
    });
}

HRESULT CAgent::GetLastEventLog(BSTR bstrLogPath, BSTR* bstrLastEventLog) {
    return files_guard([&]() -> HRESULT {
        if (bstrLastEventLog == nullptr) return E_POINTER;
        const std::vector<bf::parameters_replication_status> records =
            read_replication_log(bstrLogPath);
        // An empty log returns S_OK and leaves the out text unwritten.
        if (records.empty()) return S_OK;
        return return_text(last_event_text(records), bstrLastEventLog);
    });
}
