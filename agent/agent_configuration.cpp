// The agent object's start-up, configuration snapshot, refresh, prompt answers and the
// simple configuration getters.
#include <chrono>
#include <thread>

#include "agent/automation/agent.h"
#include "agent/automation/agent_guard.h"
#include "agent/engine/communicator_log.h"
#include "agent/logging_configuration.h"
#include "agent/registry_values.h"
#include "agent/remote_destination.h"
#include "agent/status_unavailable.h"
#include "agent/text_out.h"
#include "platform/process/process.h"

namespace {

// Passed as the file name on every debug line written here; the configuration test expects "Agent"
// on each DEBUG line.
constexpr char log_file[] = "Agent";

}  // namespace

// Logging is configured from the XML file in the program folder before the communicator logger is
// taken. The three stored user values then fill the credentials that answer_engine_prompts sends
// later.
void CAgent::start_up() {
    configure_logging(std::filesystem::path(platform::process::program_folder()) /
                      "log4cxx_communicator.xml");
    m_logger = bf::logging::communicator_logger();
    read_text_values(user_key_path, {{u"UserID", &m_user_id},
                                     {u"Password", &m_password},
                                     {u"ServerEncryption", &m_encrypted_password}});
}

// Runs one get-database command and moves its ten collections into the returned snapshot, which
// leaves the command's members moved-from.
bf::parameters_database CAgent::fetch_database() {
    bf::command_get_database snapshot;
    or_status_unavailable([&]() -> auto& { return execute(snapshot); });
    return {std::move(snapshot.config_sets), std::move(snapshot.actions),
            std::move(snapshot.action_chains), std::move(snapshot.retains),
            std::move(snapshot.rules),         std::move(snapshot.rule_chains),
            std::move(snapshot.rule_binds),    std::move(snapshot.replication_threads),
            std::move(snapshot.metrics),       std::move(snapshot.quicksets)};
}

// Actions are read in order, so a later action with the same name overwrites an earlier one:
// "/pool/one" then "/pool/two" leaves "/pool/two". "Group1Remote" is only split and logged, and
// nothing is stored from it. Only the rule named "Group1" whose quota is "LocalPoolMetric" sets
// the local quota, so a rule "Other" with the same quota is logged and ignored. On a cdp_error the
// result is E_FAIL, and any fields already assigned keep their new values.
HRESULT CAgent::Initialize() {
    COMMUNICATOR_LOG_DEBUG(m_logger, log_file, "In Initialize ");
    try {
        const bf::parameters_database database = fetch_database();
        for (const auto& action : database.actions) {
            COMMUNICATOR_LOG_DEBUG(m_logger, log_file, "Action:: Name: ", action.name,
                                   ", Type:", action.type);
            if (action.name == u"Group1Remote") {
                const auto remote = split_remote_destination(action.replicate_dst);
                COMMUNICATOR_LOG_DEBUG(m_logger, log_file,
                                       "Remote Details:: ServerAddress: ", remote.server_address,
                                       "Backupname:", remote.backup_name);
            } else if (action.name == u"Group1Local") {
                m_local_backup_location = action.replicate_dst;
                COMMUNICATOR_LOG_DEBUG(m_logger, log_file, "Local Details:: Location: ",
                                       m_local_backup_location);
            }
        }
        for (const auto& rule : database.rules) {
            COMMUNICATOR_LOG_DEBUG(m_logger, log_file, "Rule:: Name: ", rule.name,
                                   " MetaData: ", rule.meta_data, " MetaMatch:", " MetaWhen:",
                                   rule.meta_when, " MetaSelect:", rule.meta_select);
            if (rule.name == u"Group1" && rule.quota_name == u"LocalPoolMetric") {
                m_local_space_allocated = rule.quota_limit;
                COMMUNICATOR_LOG_DEBUG(m_logger, log_file,
                                       "Local Details:: Local space allocated: ",
                                       m_local_space_allocated);
            }
        }
        return S_OK;
    } catch (const bf::cdp_error&) {
        return E_FAIL;
    }
}

// Only the first prompt counts. The search is case-sensitive, and "encrypt" is tested before
// "server", so a message holding both is an encryption prompt. "server login" gives server,
// "encryption pass phrase" gives encryption, and "license" gives none.
CAgent::prompt_kind CAgent::pending_prompt() {
    bf::command_response_query query;
    or_status_unavailable([&]() -> auto& { return execute(query); });
    if (query.prompts.empty()) return prompt_kind::none;
    const std::u16string_view message = query.prompts.front().msg;
    if (message.find(u"encrypt") != std::u16string_view::npos) return prompt_kind::encryption;
    if (message.find(u"server") != std::u16string_view::npos) return prompt_kind::server;
    return prompt_kind::none;
}

void CAgent::send_response(const std::u16string& user_name, const std::u16string& password) {
    bf::command_response response;
    // An empty user name leaves username unset, so the encryption answer carries only a password
    // attribute.
    if (!user_name.empty()) response.username = user_name;
    response.password = password;
    or_status_unavailable([&]() -> auto& { return execute(response); });
}

// Each pass queries first, so an engine that never stops prompting gets 11 queries and 10 answers;
// the throw comes on the eleventh pass, before a further answer. The loop ends as soon as a query
// finds no prompt.
void CAgent::answer_engine_prompts(std::chrono::milliseconds pause_between_answers) {
    for (int answered = 0;; ++answered) {
        const prompt_kind kind = pending_prompt();
        if (kind == prompt_kind::none) return;
        // Without a pass phrase the prompt stays: an empty answer would become the
        // engine's encryption key.
        if (kind == prompt_kind::encryption && m_encrypted_password.empty()) return;
        // An engine that rejects the stored answer would keep asking for ever.
        if (answered == max_prompt_answers) throw_status_unavailable();
        // The pause comes only before the second and later answers. m_seams.sleep, when set,
        // replaces the real sleep so tests need not wait.
        if (answered > 0 && pause_between_answers.count() > 0) {
            if (m_seams.sleep) {
                m_seams.sleep(pause_between_answers);
            } else {
                std::this_thread::sleep_for(pause_between_answers);
            }
        }
        // A server prompt gets the stored user id and password; an encryption prompt gets the
        // stored pass phrase with no user name.
        if (kind == prompt_kind::server) {
            send_response(m_user_id, m_password);
        } else {
            send_response(u"", m_encrypted_password);
        }
    }
}

HRESULT CAgent::get_Configuration(IConfiguration** pVal) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = nullptr;
    return agent_guard([&] {
        // Pending prompts are answered before the interface is handed out; a prompt failure
        // becomes the guard's HRESULT instead.
        answer_engine_prompts();
        return QueryInterface(IID_IConfiguration, reinterpret_cast<void**>(pVal));
    });
}

// Returns the cached value without a refresh, so a new object reports an empty text. The location
// is logged only when handing it out succeeded.
HRESULT CAgent::get_LocalBackupLocation(BSTR* pVal) {
    return agent_guard([&] {
        const HRESULT hr = return_text(m_local_backup_location, pVal);
        if (SUCCEEDED(hr)) {
            COMMUNICATOR_LOG_DEBUG(m_logger, log_file, "Local Backup Location: ",
                                   m_local_backup_location);
        }
        return hr;
    });
}

HRESULT CAgent::get_ServerAddress(BSTR* pVal) {
    return agent_guard([&] { return return_text(m_server_address, pVal); });
}

HRESULT CAgent::get_BackupName(BSTR* pVal) {
    return agent_guard([&] {
        // Only the length of "backup-" (7) is cut off; the stored text itself is not compared.
        // "backup-Daily" gives "Daily", and a name of 7 characters or fewer gives an empty text.
        constexpr std::size_t prefix = std::char_traits<char16_t>::length(u"backup-");
        const std::u16string_view name(m_backup_name);
        return return_text(name.size() > prefix ? name.substr(prefix) : std::u16string_view(),
                           pVal);
    });
}
