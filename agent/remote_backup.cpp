// Remote backup location, credentials, encryption and the scheduled backup.
#include <algorithm>
#include <optional>

#include "agent/automation/agent.h"
#include "agent/automation/agent_guard.h"
#include "agent/automation/report_error.h"
#include "agent/engine/communicator_log.h"
#include "agent/registry_values.h"
#include "agent/remote_destination.h"
#include "agent/text_out.h"

namespace {

constexpr char log_file[] = "Agent";

// A decimal number of at most nine digits, with an optional minus sign.
bool is_encryption_method(std::u16string_view method) {
    // One leading minus is dropped before the check, so "-12" passes as "12", while "-" alone
    // becomes empty and is refused. The nine-digit limit counts digits only, so "1234567890" is
    // refused.
    if (!method.empty() && method.front() == u'-') method.remove_prefix(1);
    return !method.empty() && method.size() <= 9 &&
           std::all_of(method.begin(), method.end(),
                       [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Stores the text in the member under the guard; nothing goes to the engine until a later call
// uses it.
HRESULT put_text(std::u16string& member, BSTR value) {
    return agent_guard([&] {
        member = com::bstr_view(value);
        return S_OK;
    });
}

HRESULT get_text(const std::u16string& member, BSTR* pVal) {
    return agent_guard([&] { return return_text(member, pVal); });
}

}  // namespace

std::optional<bf::command_passwordfile> CAgent::password_file_entry(
    std::u16string_view server_address, std::u16string_view user_name,
    std::u16string_view password) {
    if (password.empty()) return std::nullopt;
    bf::command_passwordfile entry;
    if (server_address.empty()) {
        // The encryption pass phrase of the user's replication.
        entry.idstr = u"replication_" + std::u16string(user_name);
    } else {
        entry.username = user_name;
        entry.idstr = url_host(server_address);
    }
    entry.password = password;
    return entry;
}

void CAgent::set_password_file(std::u16string_view server_address, std::u16string_view user_name,
                               std::u16string_view password) {
    // Sends the entry only when `password_file_entry` built one, so an empty password sends
    // nothing.
    if (auto entry = password_file_entry(server_address, user_name, password)) execute(*entry);
}

bf::command_action CAgent::remote_backup_switch(bool enabled) {
    bf::command_action action;
    action.name = u"Group1Remote";
    action.enabled = enabled ? 1 : 0;
    return action;
}

void CAgent::set_remote_backup_enabled(bool enabled) {
    bf::command_action action = remote_backup_switch(enabled);
    execute(action);
}

// Three commands are sent in order: the action, the rule binding, then the schedule settings.
// Disabling sends empty strings for the binding action and the target. An exception from one
// command stops the rest; per the tests, a busy engine at the rule binding means the settings
// command is never sent.
void CAgent::set_scheduled_backup_enabled(bool enabled) {
    bf::command_action action;
    action.name = u"ChangeJournal";
    action.enabled = enabled ? 1 : 0;
    bf::command_rule_bind bind;
    bind.name = u"ChangeJournal";
    bind.action = enabled ? u"ChangeJournalMetric" : u"";
    bf::command_config_set config;
    config.sysprotect_remote_schedule = enabled ? u"daily" : u"disabled";
    config.sysprotect_target1 = enabled ? u"fileserver" : u"";
    execute(action);
    execute(bind);
    execute(config);
}

bf::command_action CAgent::remote_destination_action(std::u16string_view destination) {
    bf::command_action action;
    action.name = u"Group1Remote";
    action.replicate_dst = destination;
    return action;
}

// Builds up to four commands: the destination, the server credentials, the encryption pass phrase
// and the remote-backup switch. It checks them all, sends them in that order, then stores the name
// and address and refreshes through `Initialize`, whose result is the call's result.
HRESULT CAgent::SetRemoteBackupLocation(BSTR bstrServerAddress, BSTR bstrBackupName) {
    return agent_guard([&] {
        const std::u16string server_address(com::bstr_view(bstrServerAddress));
        if (server_address.empty()) {
            // No root to replicate to; nothing changes and nothing is sent.
            report_error("SetRemoteBackupLocation needs a server address");
            return E_INVALIDARG;
        }
        // For example, "Daily" becomes "backup-Daily". The value is kept aside until every command
        // has gone through.
        std::u16string backup_name = u"backup-" + std::u16string(com::bstr_view(bstrBackupName));

        bf::command_action destination =
            remote_destination_action(remote_destination(server_address));
        std::optional<bf::command_passwordfile> server_entry =
            password_file_entry(server_address, m_user_id, m_password);
        std::optional<bf::command_passwordfile> encryption_entry;
        // The encryption entry needs a login name, and `password_file_entry` also drops it when no
        // encrypted password is set.
        if (!m_user_login_name.empty()) {
            encryption_entry = password_file_entry(u"", m_user_login_name, m_encrypted_password);
        }
        bf::command_action enable = remote_backup_switch(true);
        // Every command is built, and so checked, before the first one is sent.
        destination.build_text();
        if (server_entry) server_entry->build_text();
        if (encryption_entry) encryption_entry->build_text();
        enable.build_text();

        // The destination first: the engine judges it, and when it refuses it nothing
        // else has changed.
        execute(destination);
        COMMUNICATOR_LOG_DEBUG(m_logger, log_file, "Set password file for web dev");
        if (server_entry) execute(*server_entry);
        COMMUNICATOR_LOG_DEBUG(m_logger, log_file, "Set password file for encryption");
        if (encryption_entry) execute(*encryption_entry);
        execute(enable);
        // The object tells what the engine took, and only that.
        m_backup_name = std::move(backup_name);
        m_server_address = server_address;
        return Initialize();
    });
}

HRESULT CAgent::EnableRemoteBackup() {
    return agent_guard([&] {
        set_remote_backup_enabled(true);
        return S_OK;
    });
}

HRESULT CAgent::DisableRemoteBackup() {
    return agent_guard([&] {
        set_remote_backup_enabled(false);
        return S_OK;
    });
}

HRESULT CAgent::EnableScheduledBackup() {
    return agent_guard([&] {
        set_scheduled_backup_enabled(true);
        return S_OK;
    });
}

HRESULT CAgent::DisableScheduledBackup() {
    return agent_guard([&] {
        set_scheduled_backup_enabled(false);
        return S_OK;
    });
}

// The values are read in this order, and reading stops at the first missing one. So with no stored
// Password, neither the ServerIP nor the ServerEncryption value is read, and their members keep
// what they held. The empty-address check comes after the read, so a failed read of ServerIP
// reports the stored address as missing only when the member was empty before.
HRESULT CAgent::SetDefaultCredentials() {
    return agent_guard([&] {
        read_text_values(user_key_path, {{u"UserID", &m_user_id},
                                         {u"Password", &m_password},
                                         {u"ServerIP", &m_server_address},
                                         {u"ServerEncryption", &m_encrypted_password}});
        if (m_server_address.empty()) {
            // Without an address the entry would be taken for the encryption pass phrase.
            report_error("No server address is stored: the server credentials were not sent");
            return E_FAIL;
        }
        set_password_file(m_server_address, m_user_id, m_password);
        return S_OK;
    });
}

HRESULT CAgent::EnableEncryption(BSTR bstrValue) {
    return agent_guard([&] {
        const std::u16string_view method = com::bstr_view(bstrValue);
        // The engine's method is a number. Anything else, a pass phrase handed in by
        // mistake above all, is neither sent nor logged.
        if (!is_encryption_method(method)) {
            report_error(
                "The encryption method is a number (0 for none); a pass phrase goes to "
                "EncryptedPassword");
            return E_INVALIDARG;
        }
        bf::command_encryption_method command;
        command.EncryptionMethod = method;
        execute(command);
        // An engine that now asks for the pass phrase is answered from EncryptedPassword.
        answer_engine_prompts();
        // Still pending after the answers means no pass phrase was available. The method command
        // has already been sent at this point.
        if (pending_prompt() == prompt_kind::encryption) {
            report_error(
                "The backup engine asks for the encryption pass phrase: set EncryptedPassword "
                "first");
            return E_FAIL;
        }
        return S_OK;
    });
}

// Sends the replication pass-phrase entry for this user, then keeps the user as the login name.
// With an empty password no entry is built and nothing is sent, yet the name is still stored; the
// test with "bob" and "" shows this.
HRESULT CAgent::set_passwordfile_for_encryption(BSTR bstruseranme, BSTR bstrpassword) {
    return agent_guard([&] {
        const std::u16string_view user_name = com::bstr_view(bstruseranme);
        set_password_file(u"", user_name, com::bstr_view(bstrpassword));
        // Kept only once the engine has the entry.
        m_user_login_name = user_name;
        return S_OK;
    });
}

HRESULT CAgent::get_EncryptedPassword(BSTR* pVal) {
    // A null BSTR is the empty text, so every read returns "" whatever was put.
    if (pVal == nullptr) return E_POINTER;
    // The pass phrase is never given back: the empty text.
    *pVal = nullptr;
    return S_OK;
}

HRESULT CAgent::put_EncryptedPassword(BSTR value) { return put_text(m_encrypted_password, value); }

HRESULT CAgent::get_Username(BSTR* pVal) { return get_text(m_user_id, pVal); }

HRESULT CAgent::put_Username(BSTR value) { return put_text(m_user_id, value); }

HRESULT CAgent::get_Password(BSTR* pVal) { return get_text(m_password, pVal); }

HRESULT CAgent::put_Password(BSTR value) { return put_text(m_password, value); }

HRESULT CAgent::get_UserLoginName(BSTR* pVal) { return get_text(m_user_login_name, pVal); }

HRESULT CAgent::put_UserLoginName(BSTR value) { return put_text(m_user_login_name, value); }
