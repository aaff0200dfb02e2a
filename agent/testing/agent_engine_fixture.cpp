/*
 * A test fixture that drives the agent as a separate process and reads back the commands it sent
 * to the scripted engine. SetUp registers the communicator library before each test, and script
 * resets the replies and starts the engine. autocall runs the agent's calls, and command unwraps
 * each recorded request body to its command text. set_user_values writes registry values that a
 * test's calls can read.
 */
#include "agent/testing/agent_engine_fixture.h"

#include "platform/process/process.h"
#include "platform/registry/registry.h"

namespace agent_testing {
namespace {

std::filesystem::path bin_folder() { return platform::process::program_folder(); }

// The channel escapes only these three characters of a command.
std::string url_decoded(const std::string& encoded) {
    std::string text;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // A "%" needs two more characters after it, so one in the last two positions is copied
        // literally. For example "%3C" becomes "<".
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            text += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            text += encoded[i];
        }
    }
    return text;
}

}  // namespace

void agent_engine_test::SetUp() {
    // The base engine setup runs first. Registration must then succeed, or the test stops and
    // shows the tool's output.
    scripted_engine_test::SetUp();
    const auto registered =
        platform::process::testing::run_program(bin_folder() / "regsvr",
                                                {(bin_folder() / "libcommunicator.so").string()});
    ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
}

platform::process::testing::ProgramOutcome agent_engine_test::autocall(
    const std::vector<std::vector<std::string>>& calls, bool keep_going) {
    std::vector<std::string> args{"Communicator.Agent"};
    // "--keep-going" must come before the program id. For example {{"A"},{"B=1"}} gives
    // "Communicator.Agent A -- B=1".
    if (keep_going) args.insert(args.begin(), "--keep-going");
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (i > 0) args.push_back("--");
        args.insert(args.end(), calls[i].begin(), calls[i].end());
    }
    return platform::process::testing::run_program(bin_folder() / "autocall", args);
}

std::string agent_engine_test::command(std::size_t index) const {
    const std::string body = request(index).body;
    const std::string start = "&command=";
    const std::string end = std::string(26, ' ') + "&date=";
    const auto from = body.find(start);
    // The last occurrence of the padding and "&date=" ends the command.
    const auto to = body.rfind(end);
    // The body must start with "&command=". Any other body comes back as an "<unexpected body>"
    // text, so a failed comparison shows it.
    if (from != 0 || to == std::string::npos) return "<unexpected body: " + body + ">";
    return url_decoded(body.substr(start.size(), to - start.size()));
}

std::vector<std::string> agent_engine_test::commands() const {
    std::vector<std::string> all;
    for (std::size_t i = 0; i < request_count(); ++i) all.push_back(command(i));
    return all;
}

void agent_engine_test::set_user_values(
    std::initializer_list<std::pair<std::u16string, std::u16string>> values) {
    platform::registry::Key key;
    // An ASSERT in this void helper returns early on failure. The values go to the current user's
    // hive.
    ASSERT_EQ(platform::registry::Key::create(platform::registry::Hive::current_user,
                                              u"Software\\Backup\\RoduvuVez\\User", key),
              platform::registry::Status::ok);
    for (const auto& [name, value] : values) {
        ASSERT_EQ(key.set_string(name, value), platform::registry::Status::ok);
    }
}

void agent_engine_test::script(const std::vector<std::pair<std::size_t, std::string>>& replies) {
    // Replies are set after the script is reset and before the engine starts, and each is keyed by
    // its request number counted from 0.
    fresh_script();
    for (const auto& [index, body] : replies) set_reply(index, body);
    start_engine();
}

std::string database_reply(std::initializer_list<std::string> elements) {
    std::string reply;
    // Each element is followed by a newline, the last one included.
    for (const auto& element : elements) reply += element + "\n";
    return reply;
}

}  // namespace agent_testing
