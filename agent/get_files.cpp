// CAgent::get_files: the one place where a pool folder is listed.
#include "agent/automation/agent.h"
#include "agent/automation/report_error.h"
#include "agent/engine/commands.h"
#include "agent/engine/communicator_log.h"
#include "agent/files_guard.h"
#include "agent/pool_item_path.h"

std::vector<bf::parameters_file> CAgent::get_files(const std::u16string& directory, bool remote) {
    COMMUNICATOR_LOG_DEBUG(m_logger, "Agent", "get_files for directory", directory,
                           "and remote is ", remote ? "true" : "false");
    bf::command_dir dir;
    dir.directory = pool_item_path(*this, remote, directory);
    try {
        execute(dir);
    } catch (const bf::cdp_error& e) {
        COMMUNICATOR_LOG_ERROR(m_logger, "Agent", "Exception occurred: ", e.what());
        report_error(bf::user_text(e));
        throw listing_failed();
    }
    // A listing is no failure: not an ERROR line for every listing a page asks for.
    COMMUNICATOR_LOG_DEBUG(m_logger, "Agent", "returning get_files");
    if (m_logger->isDebugEnabled()) {
        for (const bf::parameters_file& entry : dir.files) {
            COMMUNICATOR_LOG_DEBUG(m_logger, "Agent", "Filename: ", entry.filename,
                                   "Kind:", entry.kind, " Time:", entry.mtime);
        }
    }
    return std::move(dir.files);
}
