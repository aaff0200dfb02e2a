// libFuzzer target: a posted request body through the engine's own handling (the
// command field, the element, its escapes, the command) to its reply. The engine is not
// started (no workers, no watcher) and lives in a temporary folder; commands that would
// wait for workers or reach outside programs are decoded but not run, and so is every
// command naming an absolute path outside that folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "backupengine/backup_engine.h"
#include "backupengine/command_decoding.h"
#include "backupengine/command_request.h"

namespace {

namespace fs = std::filesystem;

fs::path g_root;
std::unique_ptr<backupengine::backup_engine> g_engine;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "engine_commands_fuzz: %s\n", what);
    std::abort();
}

// Whether running the command could touch anything outside the temporary folder or
// wait for what never comes.
bool safe_to_run(std::string_view element_text) {
    auto element = backupengine::parse_command_element(element_text);
    if (!element) return true;  // answered as malformed
    if (element->name == "synchronize" || element->name == "test-target") return false;
    if (backupengine::decode_attribute_values(*element)) return true;  // refused: a NUL byte
    const std::string root = g_root.string() + "/";
    for (const auto& [key, value] : element->attributes) {
        if (value.find('/') == std::string::npos) continue;
        if (!value.starts_with(root) || value.find("..") != std::string::npos) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/engine_commands_fuzz_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) fail("cannot make a temporary folder");
    g_root = pattern;
    fs::create_directories(g_root / "data");
    // Relative paths land in the temporary folder too.
    if (::chdir(g_root.c_str()) != 0) fail("cannot enter the temporary folder");
    ::setenv("QUORVEX_HOME", (g_root / "home").c_str(), 1);
    g_engine = std::make_unique<backupengine::backup_engine>(
        backupengine::engine_locations{g_root / "engine"});
    std::atexit([] {
        g_engine.reset();
        std::error_code ignored;
        fs::remove_all(g_root, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    bool executed = false, malformed = false;
    const std::string reply =
        backupengine::reply_to_request_body(body, [&](const std::string& element) {
            executed = true;
            malformed = !backupengine::parse_command_element(element);
            return safe_to_run(element) ? g_engine->execute(element) : std::string("<skipped/>");
        });
    // An empty reply is an empty list (no failed items, an empty log); a refusal says so.
    if ((!executed || malformed) && reply.find("result=\"5100\"") == std::string::npos)
        fail("a body without a sound command got no error reply");
    if (executed != backupengine::command_from_body(body).has_value())
        fail("the command field was read twice differently");
    return 0;
}
