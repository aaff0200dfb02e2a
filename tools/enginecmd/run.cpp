/*
 * Converts the single argument from UTF-8 to UTF-16, sends it as a raw_command through
 * execute_command_strict, then converts the reply back and writes it to out. Only the three engine
 * exception types are caught; each prints its message on err and gives exit code 1.
 */
#include "tools/enginecmd/run.h"

#include "agent/engine/exceptions.h"
#include "platform/text/text.h"
#include "tools/enginecmd/raw_command.h"

namespace enginecmd {

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
        const bf::engine_link_seams& seams) {
    // argc counts the program name, so 2 means exactly one TEXT.
    if (argc != 2) {
        err << "usage: enginecmd TEXT\n"
               "  sends the command element TEXT (e.g. '<status/>') to the engine on "
               "127.0.0.1:9003 and prints its reply\n";
        return 2;
    }
    try {
        raw_command cmd(platform::text::utf8_to_utf16(argv[1]));
        execute_command_strict(cmd, seams);
        out << platform::text::utf16_to_utf8(cmd.reply_text());
        out.flush();
        return 0;
    } catch (const bf::cdp_error& error) {
        err << error.what() << "\n";
    } catch (const bf::cdp_html_page_error& error) {
        err << error.what() << "\n";
    } catch (const bf::invalid_command& error) {
        err << error.what() << "\n";
    }
    return 1;
}

}  // namespace enginecmd
