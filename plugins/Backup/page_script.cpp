/*
 * Turns a PageUpdate or a confirmation request into one script call on the page's Backup object,
 * building each JSON argument with JsonWriter or json_quote. Page data is spliced in unquoted,
 * while every notice text comes from the caller's describe and is quoted. The leading
 * "window.Backup &&" means the call is skipped in the page when it has no Backup object.
 */
#include "plugins/Backup/page_script.h"

#include "plugins/Backup/json_writer.h"

namespace backup {

namespace {

// unknown gives "", but update_script leaves the engine key out for that state, so the empty text
// never reaches the page.
const char* engine_word(EngineState state) {
    switch (state) {
        case EngineState::answering:
            return "answering";
        case EngineState::stopped:
            return "stopped";
        case EngineState::not_answering:
            return "not answering";
        case EngineState::unknown:
            break;
    }
    return "";
}

void write_notice(JsonWriter& w, const Notice& n,
                  const std::function<std::string(const Notice&)>& describe) {
    // Only error maps to "error"; every other kind is sent as "info".
    w.begin_object().key("kind").value(n.kind == Notice::Kind::error ? "error" : "info");
    w.key("text").value(describe(n));
    if (!n.detail.empty()) w.key("detail").value(n.detail);
    if (!n.link.empty()) w.key("link").value(n.link);
    w.end_object();
}

}  // namespace

std::string update_script(const PageUpdate& update, const std::function<std::string(const Notice&)>& describe) {
    JsonWriter notices;
    notices.begin_array();
    for (const Notice& n : update.notices) write_notice(notices, n, describe);
    notices.end_array();
    // Empty data becomes null so the argument list stays a valid script.
    std::string script = "window.Backup && Backup.update(" + json_quote(update.page) + "," +
                         (update.data.empty() ? std::string("null") : update.data) + "," + notices.str() + ",";
    if (update.page.empty()) {
        script += "null";  // an action's banners leave the page's own banners alone
    } else {
        JsonWriter live;
        live.begin_array();
        for (const Notice& n : update.live) write_notice(live, n, describe);
        live.end_array();
        script += live.str();
    }
    JsonWriter state;
    state.begin_object();
    // With an unknown engine and done unset the state argument is just {}.
    if (update.engine != EngineState::unknown)
        state.key("engine").value(engine_word(update.engine));
    if (update.done) state.key("done").value(true);
    state.end_object();
    return script + "," + state.str() + ")";
}

std::string confirm_script(const std::string& question, const std::string& action,
                           const std::map<std::string, std::string>& args) {
    JsonWriter w;
    w.begin_object();
    // Argument names come out in the map's sorted order.
    for (const auto& [name, value] : args) w.key(name).value(value);
    w.end_object();
    return "window.Backup && Backup.confirmThen(" + json_quote(question) + "," +
           json_quote(action) + "," + w.str() + ")";
}

}  // namespace backup
