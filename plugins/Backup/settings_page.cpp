#include "plugins/Backup/settings_page.h"

#include "plugins/Backup/backup_pages.h"
#include "plugins/Backup/json_writer.h"

namespace backup {

SettingsPage::SettingsPage(AgentPort& agent, std::function<std::optional<Notice>()> engine_needed)
    : agent_(agent), engine_needed_(std::move(engine_needed)) {}

bool SettingsPage::run(const Outcome& outcome, const std::string& operation,
                       std::vector<Notice>& notices) {
    if (outcome.ok) return true;
    if (outcome.not_available)
        notices.push_back(Notice::error("NotAvailable", {operation}));
    else
        notices.push_back(Notice::error("AgentCallFailed", {operation, outcome.error}));
    return false;
}

bool SettingsPage::engine_ready(std::vector<Notice>& notices) {
    if (auto bad = engine_needed_ ? engine_needed_() : std::nullopt) {
        notices.push_back(*bad);
        return false;
    }
    return true;
}

PageUpdate SettingsPage::refresh() {
    PageUpdate u{"settings", {}, {}, {}, false};
    JsonWriter w;
    w.begin_object();
    if (auto s = agent_.settings(); run(s.outcome, "Configuration", u.live)) {
        w.key("server").value(s.value.server_address).key("name").value(s.value.backup_name);
        w.key("user").value(s.value.user_name).key("local").value(s.value.local_location);
    }
    if (auto st = agent_.status(); st.ok()) {
        const StatusRecord& r = st.value;
        w.key("remoteStatus").value(r.remote_status);
        w.key("schedule").value(r.backup_schedule);
        // The check boxes show what the engine does now.
        auto off = [](const std::string& text) {
            return text.empty() || text == "Disabled" || text == "disabled";
        };
        w.key("remoteOn").value(!off(r.remote_status));
        w.key("scheduledOn").value(!off(r.backup_schedule));
    }
    w.end_object();
    u.data = w.str();
    return u;
}

bool SettingsPage::checkbox(const std::string& id, bool checked, std::vector<Notice>& notices) {
    if (id != "scheduled" && id != "remote") return false;
    if (!engine_ready(notices)) return true;
    if (id == "scheduled") {
        if (run(agent_.set_scheduled_backup(checked),
                checked ? "EnableScheduledBackup" : "DisableScheduledBackup", notices))
            notices.push_back(Notice::info(checked ? "ScheduledOn" : "ScheduledOff"));
    } else if (run(agent_.set_remote_backup(checked),
                   checked ? "EnableRemoteBackup" : "DisableRemoteBackup", notices)) {
        notices.push_back(Notice::info(checked ? "RemoteOn" : "RemoteOff"));
    }
    return true;
}

bool SettingsPage::act(const PageLink& link, std::vector<Notice>& notices) {
    const std::string& a = link.action;
    if (a == "remotelocation") {
        const std::string server = link.arg("server"), name = link.arg("name");
        if (server.empty())
            notices.push_back(Notice::error("ServerEmpty"));
        else if (name.empty())
            notices.push_back(Notice::error("BackupNameEmpty"));
        else if (engine_ready(notices) &&
                 run(agent_.set_remote_location(server, name), "SetRemoteBackupLocation", notices))
            notices.push_back(Notice::info("SettingsSaved"));
    } else if (a == "credentials") {
        const std::string user = link.arg("user"), password = link.arg("password");
        if (user.empty())
            notices.push_back(Notice::error("UserEmpty"));
        else if (run(agent_.set_credentials(user, password), "Credentials", notices))
            notices.push_back(Notice::info("SettingsSaved"));
    } else if (a == "passphrase") {
        const std::string phrase = link.arg("value");
        if (phrase.empty())
            notices.push_back(Notice::error("PassPhraseEmpty"));
        else if (engine_ready(notices) &&
                 run(agent_.set_pass_phrase(phrase), "EnableEncryption", notices))
            notices.push_back(Notice::info("SettingsSaved"));
    } else if (a == "testserver") {
        if (engine_ready(notices) && run(agent_.test_server(), "TestBackendServer", notices))
            notices.push_back(Notice::info("ServerAnswered"));
    } else {
        return false;
    }
    return true;
}

}  // namespace backup
