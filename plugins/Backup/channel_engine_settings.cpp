/*
 * Implements the engine settings port by sending commands over the engine command channel and
 * turning each answer or exception into an Outcome. Reading fetches the whole database once and
 * picks out the actions named Group1Local and Group1Remote. It then follows each action's retain
 * name to the retain entry that holds its version count, and takes encryption and schedule from
 * the config sets. Each setter builds one command, fills only the fields it changes and executes
 * it strictly, and exchange catches whatever the engine throws.
 */
#include "plugins/Backup/channel_engine_settings.h"

#include <exception>

#include "agent/engine/exceptions.h"
#include "agent/engine/executors.h"
#include "platform/text/text.h"

namespace backup {

namespace {

// Engine records hold UTF-16 text, so names are converted to UTF-8 before they are compared or
// returned.
std::string utf8(const bf::record_text& text) {
    return platform::text::utf16_to_utf8(std::u16string(text.view()));
}

// Runs one exchange; every failure, a refusal of the engine above all, becomes the outcome.
template <class Body>
Outcome exchange(Body&& body) {
    try {
        body();
        return Outcome::success();
    } catch (const bf::cdp_error& e) {
        return Outcome::failure(e.what());
    } catch (const bf::cdp_html_page_error& e) {
        return Outcome::failure(e.what());
    } catch (const bf::invalid_command& e) {
        return Outcome::failure(e.what());
    } catch (const std::exception& e) {
        return Outcome::failure(e.what());
    }
}

class ChannelEngineSettings final : public EngineSettings {
  public:
    Result<HeldSettings> read() override {
        Result<HeldSettings> r;
        bf::command_get_database database;
        r.outcome = exchange([&] { bf::execute_command_strict(database); });
        if (!r.ok()) return r;
        HeldSettings& h = r.value;
        // These are the retain names used when an action leaves replicate_retain empty. For
        // example, a Group1Local action with no retain of its own is matched against the retain
        // entry named local.
        std::string local_retain = "local", remote_retain = "remote";
        for (const auto& action : database.actions) {
            const std::string name = utf8(action.name);
            if (name == "Group1Remote") {
                h.remote_destination = utf8(action.replicate_dst);
                h.remote_enabled = action.enabled == 1;
                if (!action.replicate_retain.view().empty())
                    remote_retain = utf8(action.replicate_retain);
            } else if (name == "Group1Local") {
                h.local_destination = utf8(action.replicate_dst);
                if (!action.replicate_retain.view().empty())
                    local_retain = utf8(action.replicate_retain);
            }
        }
        // This second pass runs after all actions because only then are both retain names known.
        // If both actions name the same retain, both counts get its category1files.
        for (const auto& retain : database.retains) {
            const std::string name = utf8(retain.name);
            if (name == local_retain) h.local_versions = retain.category1files;
            if (name == remote_retain) h.remote_versions = retain.category1files;
        }
        // Later config sets overwrite earlier ones. An undefined encryption method leaves
        // encryption_on alone, and a target time outside 0..1439 minutes (one day) is skipped,
        // e.g. 1440 or -1 keeps the previous schedule_minute.
        for (const auto& config : database.config_sets) {
            if (config.EncryptionMethod != bf::undefined_int)
                h.encryption_on = config.EncryptionMethod != 0;
            if (config.targetBackupTime >= 0 && config.targetBackupTime < 24 * 60)
                h.schedule_minute = config.targetBackupTime;
        }
        return r;
    }

    Outcome set_local_location(const std::string& folder) override {
        return exchange([&] {
            bf::command_action action;
            action.name = u"Group1Local";
            action.replicate_dst = platform::text::utf8_to_utf16(folder);
            bf::execute_command_strict(action);
        });
    }

    // Rewrites the retain named after the pool, the same names read falls back on, with a fixed
    // duration and gap. Only the file count differs between calls, and a count the engine refuses
    // comes back as a failed outcome.
    Outcome set_versions(Pool pool, int count) override {
        return exchange([&] {
            bf::command_retain retain;
            retain.name = pool == Pool::local ? u"local" : u"remote";
            retain.category1duration = u"9999d";
            retain.category1files = count;
            retain.category1gap = 1;
            bf::execute_command_strict(retain);
        });
    }

    // The minute is not range-checked here; read only reports it back if the engine stored a value
    // within 0..1439.
    Outcome set_schedule_minute(int minute) override {
        return exchange([&] {
            bf::command_config_set config;
            config.targetBackupTime = minute;
            bf::execute_command_strict(config);
        });
    }
};

}  // namespace

// The port holds no state of its own, so every read reflects what the engine currently keeps.
std::shared_ptr<EngineSettings> make_channel_engine_settings() {
    return std::make_shared<ChannelEngineSettings>();
}

}  // namespace backup
