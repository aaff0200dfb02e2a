#include "plugins/Backup/page_script.h"

#include "plugins/Backup/json_writer.h"

namespace backup {

std::string update_script(const PageUpdate& update, const std::function<std::string(const Notice&)>& describe) {
    JsonWriter notices;
    notices.begin_array();
    for (const Notice& n : update.notices) {
        notices.begin_object().key("kind").value(n.kind == Notice::Kind::error ? "error" : "info");
        notices.key("text").value(describe(n)).end_object();
    }
    notices.end_array();
    std::string script = "window.Backup && Backup.update(" + json_quote(update.page) + "," +
                         (update.data.empty() ? std::string("null") : update.data) + "," + notices.str() + ",";
    if (update.page.empty()) {
        script += "null";  // an action's banners leave the page's own banners alone
    } else {
        JsonWriter live;
        live.begin_array();
        for (const Notice& n : update.live) live.value(describe(n));
        live.end_array();
        script += live.str();
    }
    return script + ")";
}

}  // namespace backup
