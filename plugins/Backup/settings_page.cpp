/*
 * Backs the settings page. refresh builds the page's JSON, preferring what the engine's own
 * configuration holds over what the agent was last told, and adds status and the last server test.
 * act and checkbox hand a page link to a handler. Each handler checks the input, then that the
 * engine is ready, then calls the agent or the engine settings, and reports through notices.
 * test_result_ and test_detail_ are set by test_server, cleared when a remote location is saved,
 * and shown by refresh, while reads_ counts refreshes.
 */
#include "plugins/Backup/failed_call.h"
#include "plugins/Backup/settings_page.h"

#include <charconv>
#include <cstdio>

#include "plugins/Backup/backup_pages.h"
#include "plugins/Backup/input_checks.h"
#include "plugins/Backup/json_writer.h"
#include "plugins/Backup/remote_address.h"
#include "plugins/Backup/server_test_step.h"

namespace backup {

namespace {

constexpr int kMostVersions = 9999;

// Takes the whole text as a decimal count from 1 to 9999. "5" gives 5, while "0", "-3", "5x", ""
// and values too large for int give nothing.
std::optional<int> parse_count(const std::string& text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < 1 || value > kMostVersions) return std::nullopt;
    return value;
}

// "H:MM" or "HH:MM" as minutes after midnight.
std::optional<int> parse_time_of_day(const std::string& text) {
    const std::size_t colon = text.find(':');
    // The colon must be at index 1 or 2 with exactly two characters after it. "2:30" and "14:05"
    // pass; "123:00", "2:3" and ":30" do not.
    if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() != colon + 3)
        return std::nullopt;
    int hours = 0, minutes = 0;
    const char* end = text.data() + text.size();
    // Each part must parse to its end, so "2:3a" fails. A sign slips through here, but the range
    // check rejects it. "2:30" gives 2*60+30 = 150.
    if (std::from_chars(text.data(), text.data() + colon, hours).ptr != text.data() + colon ||
        std::from_chars(text.data() + colon + 1, end, minutes).ptr != end)
        return std::nullopt;
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
    return hours * 60 + minutes;
}

std::string time_of_day(int minute) {
    char text[16];
    // The modulo keeps the hour below 24, so 150 prints "02:30". refresh only passes values of 0
    // or more.
    std::snprintf(text, sizeof text, "%02d:%02d", minute / 60 % 24, minute % 60);
    return text;
}

// Kinds whose server asks for a user name and password (S3: access key id and secret key).
bool uses_credentials(RemoteKind kind) {
    return kind == RemoteKind::sftp || kind == RemoteKind::webdav || kind == RemoteKind::s3;
}

// Maps a failed step to the notice key the page shows; unknown falls through to the general
// "TestFailed".
const char* step_notice(ServerTestStep step) {
    switch (step) {
        case ServerTestStep::reachable:
            return "TestUnreachable";
        case ServerTestStep::credentials:
            return "TestCredentialsRefused";
        case ServerTestStep::writable:
            return "TestNotWritable";
        case ServerTestStep::pass_phrase:
            return "TestPassPhraseWrong";
        case ServerTestStep::unknown:
            break;
    }
    return "TestFailed";
}

}  // namespace

// engine_settings may be null and engine_needed may be empty; the handlers check both before use.
SettingsPage::SettingsPage(AgentPort& agent, std::shared_ptr<EngineSettings> engine_settings,
                           std::function<std::optional<Notice>()> engine_needed)
    : agent_(agent),
      engine_settings_(std::move(engine_settings)),
      engine_needed_(std::move(engine_needed)) {}

// Returns whether the call succeeded; on failure it adds a notice built from the outcome and the
// operation name.
bool SettingsPage::run(const Outcome& outcome, const std::string& operation,
                       std::vector<Notice>& notices) {
    if (outcome.ok) return true;
    notices.push_back(failed_call(outcome, operation));
    return false;
}

// engine_needed_ yields a notice while the engine cannot take changes. An empty function counts as
// always ready.
bool SettingsPage::engine_ready(std::vector<Notice>& notices) {
    if (auto bad = engine_needed_ ? engine_needed_() : std::nullopt) {
        notices.push_back(*bad);
        return false;
    }
    return true;
}

// The raw address is always written. The parsed fields follow only when parse_address can take it
// apart, and "parsed" tells the page which case it got.
void SettingsPage::write_remote(JsonWriter& w, const std::string& address) {
    w.key("server").value(address);
    const auto location = parse_address(address);
    w.key("remote").begin_object().key("parsed").value(location.has_value());
    if (location) {
        w.key("kind").value(kind_name(location->kind)).key("path").value(location->path);
        w.key("host")
            .value(location->host)
            .key("port")
            .value(location->port)
            .key("user")
            .value(location->user);
        w.key("secure").value(location->secure).key("bucket").value(location->bucket);
        w.key("endpoint").value(location->endpoint).key("region").value(location->region);
        w.key("remote").value(location->remote);
    }
    w.end_object();
}

PageUpdate SettingsPage::refresh() {
    // Notices from reading collect in u.live and do not stop the rest of the page from being
    // built.
    PageUpdate u{"settings", {}, {}, {}, false};
    JsonWriter w;
    w.begin_object();
    // Each reading differs from the one before, so the page always takes it.
    w.key("read").value(++reads_);
    std::optional<HeldSettings> held;
    // A stopped engine is shown as such elsewhere; its configuration is not asked for then.
    const bool engine_up = !engine_needed_ || !engine_needed_();
    if (engine_settings_ && engine_up) {
        // held stays empty when the read fails; the fields below then fall back to the agent's
        // values, or are left out.
        if (auto h = engine_settings_->read(); run(h.outcome, "get-database", u.live))
            held = h.value;
    }
    // When the agent's configuration cannot be read, the server, name, user and local keys are all
    // left out.
    if (auto s = agent_.settings(); run(s.outcome, "Configuration", u.live)) {
        // What the engine holds comes first; the agent knows only what it was last told.
        write_remote(
            w, held ? address_of_destination(held->remote_destination) : s.value.server_address);
        w.key("name").value(s.value.backup_name).key("user").value(s.value.user_name);
        w.key("local").value(held ? held->local_destination : s.value.local_location);
    }
    if (held) {
        w.key("localVersions")
            .value(held->local_versions)
            .key("remoteVersions")
            .value(held->remote_versions);
        w.key("encryption").value(held->encryption_on);
        // A negative minute stands for no time set and is sent as an empty string.
        w.key("scheduleAt")
            .value(held->schedule_minute >= 0 ? time_of_day(held->schedule_minute) : std::string());
    }
    // A failed status read adds no notice; the status and check-box keys are simply left out.
    if (auto st = agent_.status(); st.ok()) {
        const StatusRecord& r = st.value;
        w.key("remoteStatus").value(r.remote_status);
        w.key("schedule").value(r.backup_schedule);
        // The check boxes show what the engine does now.
        auto off = [](const std::string& text) {
            // Any of these three forms of text counts as off; any other text counts as on.
            return text.empty() || text == "Disabled" || text == "disabled";
        };
        w.key("remoteOn").value(!off(r.remote_status));
        w.key("scheduledOn").value(!off(r.backup_schedule));
    }
    // The test object appears only after a test has run since the last saved remote location.
    if (!test_result_.empty())
        w.key("test")
            .begin_object()
            .key("result")
            .value(test_result_)
            .key("detail")
            .value(test_detail_)
            .end_object();
    w.end_object();
    u.data = w.str();
    return u;
}

// Returns false for ids it does not own, so the caller can offer them elsewhere. For its own ids
// it returns true even when the engine is not ready, in which case a notice was added.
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

// Takes either the form's fields (when "kind" is given), which are composed into an address, or a
// whole address. Then, in order, it checks the name, checks that the engine is ready, sends the
// credentials and places the location; the first failure stops it.
void SettingsPage::save_remote_location(const PageLink& link, std::vector<Notice>& notices) {
    std::string address;
    std::optional<RemoteKind> kind;
    if (link.has("kind")) {
        kind = kind_named(link.arg("kind"));
        if (!kind) {
            notices.push_back(Notice::error("RemoteKindUnknown", {link.arg("kind")}));
            return;
        }
        RemoteLocation l;
        l.kind = *kind;
        l.path = link.arg("path");
        l.host = link.arg("host");
        l.port = link.arg("port");
        // Only an SFTP address carries the user; the other kinds that need one pass it through
        // set_credentials alone.
        if (l.kind == RemoteKind::sftp) l.user = link.arg("user");
        l.secure = link.arg("secure") == "1";
        l.bucket = link.arg("bucket");
        l.endpoint = link.arg("endpoint");
        l.region = link.arg("region");
        l.remote = link.arg("remote");
        auto composed = compose_address(l);
        if (auto* bad = std::get_if<Notice>(&composed)) {
            notices.push_back(*bad);
            return;
        }
        address = std::get<std::string>(composed);
    } else {
        // An address given whole, as the agent takes it.
        address = link.arg("server");
        if (address.empty()) {
            notices.push_back(Notice::error("ServerEmpty"));
            return;
        }
    }
    const std::string name = link.arg("name");
    if (name.empty()) {
        notices.push_back(Notice::error("BackupNameEmpty"));
        return;
    }
    if (!engine_ready(notices)) return;
    // The credentials go first: the agent hands them to the engine with the location.
    const std::string user = link.arg("user");
    // Credentials are sent only for the field form of a kind that needs them and when a user is
    // given. If they are refused, the location is not set.
    if (kind && uses_credentials(*kind) && !user.empty() &&
        !run(agent_.set_credentials(user, link.arg("password")), "Credentials", notices))
        return;
    const Outcome placed = agent_.set_remote_location(address, name);
    if (placed.ok) {
        notices.push_back(Notice::info("RemoteLocationSaved", {address}));
        // The last test was of another location.
        test_result_.clear();
        test_detail_.clear();
    } else if (placed.not_available) {
        notices.push_back(Notice::error("NotAvailable").with_detail(std::string("SetRemoteBackupLocation") + ": not available"));
    } else {
        notices.push_back(Notice::error("RemoteLocationRefused", {address}).with_detail(placed.error));
    }
}

void SettingsPage::save_local_location(const PageLink& link, std::vector<Notice>& notices) {
    // The folder is normalised first, so the check and the engine both see the same text that is
    // then reported back.
    const std::string folder = normalise_folder(link.arg("path"));
    if (auto bad = check_path_text(folder)) {
        notices.push_back(*bad);
        return;
    }
    if (!engine_settings_) {
        notices.push_back(Notice::error("NotAvailable").with_detail(std::string("LocalBackupLocation") + ": not available"));
        return;
    }
    if (!engine_ready(notices)) return;
    const Outcome placed = engine_settings_->set_local_location(folder);
    if (placed.ok)
        notices.push_back(Notice::info("LocalPoolSaved", {folder}));
    else
        notices.push_back(Notice::error("LocalPoolRefused", {folder}).with_detail(placed.error));
}

// Every count given is checked before any is set. With local "5" and remote "0", nothing changes
// and one VersionsInvalid notice names "0".
void SettingsPage::save_versions(const PageLink& link, std::vector<Notice>& notices) {
    const struct {
        const char* arg;
        Pool pool;
    } pools[] = {{"local", Pool::local}, {"remote", Pool::remote}};
    std::vector<std::pair<Pool, int>> counts;
    for (const auto& p : pools) {
        if (!link.has(p.arg)) continue;
        const auto count = parse_count(link.arg(p.arg));
        if (!count) {
            notices.push_back(
                Notice::error("VersionsInvalid", {link.arg(p.arg), std::to_string(kMostVersions)}));
            return;
        }
        counts.emplace_back(p.pool, *count);
    }
    // A link with neither count changes nothing and adds no notice.
    if (counts.empty() || !engine_ready(notices)) return;
    if (!engine_settings_) {
        notices.push_back(Notice::error("NotAvailable").with_detail(std::string("retain") + ": not available"));
        return;
    }
    // Pools are set local first. If the remote count is refused, the local one has already been
    // set and only the refusal is reported.
    for (const auto& [pool, count] : counts) {
        const Outcome set = engine_settings_->set_versions(pool, count);
        if (!set.ok) {
            notices.push_back(Notice::error("VersionsRefused", {std::to_string(count)}).with_detail(set.error));
            return;
        }
    }
    notices.push_back(Notice::info("SettingsSaved"));
}

void SettingsPage::save_schedule_time(const PageLink& link, std::vector<Notice>& notices) {
    const std::string at = link.arg("at");
    const auto minute = parse_time_of_day(at);
    if (!minute) {
        notices.push_back(Notice::error("ScheduleTimeInvalid", {at}));
        return;
    }
    if (!engine_settings_) {
        notices.push_back(Notice::error("NotAvailable").with_detail(std::string("targetBackupTime") + ": not available"));
        return;
    }
    if (!engine_ready(notices)) return;
    const Outcome set = engine_settings_->set_schedule_minute(*minute);
    if (set.ok)
        notices.push_back(Notice::info("ScheduleSaved", {time_of_day(*minute)}));
    else
        notices.push_back(Notice::error("ScheduleRefused", {time_of_day(*minute)}).with_detail(set.error));
}

void SettingsPage::set_pass_phrase(const PageLink& link, std::vector<Notice>& notices) {
    const std::string phrase = link.arg("value");
    // The phrase is checked for emptiness before the confirmation, so two empty fields report
    // PassPhraseEmpty rather than a mismatch.
    if (phrase.empty()) {
        notices.push_back(Notice::error("PassPhraseEmpty"));
        return;
    }
    if (link.arg("confirm") != phrase) {
        notices.push_back(Notice::error("PassPhraseMismatch"));
        return;
    }
    if (!engine_ready(notices)) return;
    const Outcome set = agent_.set_pass_phrase(phrase);
    if (set.ok)
        notices.push_back(Notice::info("PassPhraseSet"));
    else if (set.not_available)
        notices.push_back(Notice::error("NotAvailable").with_detail(std::string("EnableEncryption") + ": not available"));
    else
        notices.push_back(Notice::error("PassPhraseRefused").with_detail(set.error));
}

void SettingsPage::test_server(std::vector<Notice>& notices) {
    if (!engine_ready(notices)) return;
    // On success the stored detail is cleared, so the page shows no stale engine text.
    const Outcome tested = agent_.test_server();
    if (tested.ok) {
        test_result_ = "ok";
        test_detail_.clear();
        notices.push_back(Notice::info("ServerAnswered"));
        return;
    }
    // When the test call is not available, the last test result is kept unchanged.
    if (tested.not_available) {
        notices.push_back(Notice::error("NotAvailable").with_detail(std::string("TestBackendServer") + ": not available"));
        return;
    }
    // The failed step is read from the engine's text, which is also kept as the detail the page
    // shows on request.
    const ServerTestStep step = failed_step(tested.error);
    test_result_ = step_name(step);
    test_detail_ = tested.error;
    notices.push_back(Notice::error(step_notice(step)).with_detail(tested.error));
}

// Returns false only for actions it does not handle; a handled action reports its result through
// notices.
bool SettingsPage::act(const PageLink& link, std::vector<Notice>& notices) {
    const std::string& a = link.action;
    if (a == "remotelocation") {
        save_remote_location(link, notices);
    } else if (a == "credentials") {
        const std::string user = link.arg("user"), password = link.arg("password");
        // An empty password is passed on as it is; only the user is required.
        if (user.empty())
            notices.push_back(Notice::error("UserEmpty"));
        else if (run(agent_.set_credentials(user, password), "Credentials", notices))
            notices.push_back(Notice::info("SettingsSaved"));
    } else if (a == "localpool") {
        save_local_location(link, notices);
    } else if (a == "versions") {
        save_versions(link, notices);
    } else if (a == "schedule") {
        save_schedule_time(link, notices);
    } else if (a == "passphrase") {
        set_pass_phrase(link, notices);
    } else if (a == "testserver") {
        test_server(notices);
    } else {
        return false;
    }
    return true;
}

}  // namespace backup
