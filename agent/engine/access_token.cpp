#include "agent/engine/access_token.h"

#include <fstream>

#include "agent/engine/engine_process.h"
#include "agent/engine/trace.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"

namespace bf {

std::filesystem::path token_file_path() {
    return platform::shell::common_app_data() / "Quorvex" / "Engine" / "launch_cdp_gui.url";
}

std::u16string token_from_url_line(std::u16string_view line) {
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find(u'/', start);
        if (end == std::u16string_view::npos) end = line.size();
        const std::u16string_view segment = line.substr(start, end - start);
        start = end + 1;
        if (segment.empty()) continue;

        const std::size_t key_start = segment.find_first_not_of(u'=');
        if (key_start == std::u16string_view::npos) continue;
        const std::u16string_view key =
            segment.substr(key_start, segment.find(u'=', key_start) - key_start);
        if (key != u"FILEPATH") continue;

        const std::size_t equals = segment.find(u'=');
        std::u16string_view value = segment.substr(equals + 1);
        if (!value.empty()) value.remove_suffix(1);
        return std::u16string(value);
    }
    return {};
}

}  // namespace bf

namespace {

// One line of at most `limit` characters, its line feed included, as the C runtime's
// line reader gives it. False at the end of the file.
bool read_line(std::istream& in, std::string& line, std::size_t limit) {
    line.clear();
    char ch = 0;
    while (line.size() < limit && in.get(ch)) {
        line += ch;
        if (ch == '\n') break;
    }
    return !line.empty();
}

}  // namespace

void SetTokenNumberfromCDP(const bf::engine_link_seams& seams) {
    // Every start of the engine writes the token it accepts into its file, so a stale
    // stored token is mended by reading the file again. A running engine answered the
    // caller: restarting it would only interrupt its copies and restores. One that is
    // gone is started, and its new file read.
    if (!IsProcessRunning(u"FilePathSrv.exe")) CDPProcessInstance(true, seams);

    std::ifstream file(bf::token_file_path());
    if (!file) {
        bf::trace(5, u"SetTokenNumberfromCDP:: Unable to open launch_cdp_gui.url file : %u",
                  platform::process::last_error());
        return;
    }
    std::string line;
    read_line(file, line, 4999);
    if (!read_line(file, line, 4999)) return;
    file.close();

    const std::u16string token = bf::token_from_url_line(platform::text::utf8_to_utf16(line));

    using platform::registry::Hive;
    using platform::registry::Key;
    using platform::registry::Status;
    Key key;
    if (const Status status = Key::open(Hive::current_user, bf::token_key_path, key);
        status != Status::ok) {
        bf::trace(5, u"SetTokenNumberfromCDP:: Last error in RegOpenKey: %u",
                  static_cast<unsigned>(status));
        return;
    }
    if (const Status status = key.set_string(bf::token_value_name, token); status == Status::ok) {
        bf::trace(5, u"SetTokenNumberfromCDP:: Token number set in registry : %s", token.c_str());
    } else {
        bf::trace(5, u"SetTokenNumberfromCDP:: Last error in RegSetValueEx : %u",
                  static_cast<unsigned>(status));
    }
}
