#include "agent/testing/standin_engine_fixture.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "agent/engine/access_token.h"
#include "platform/process/process.h"
#include "platform/process/testing/loopback_port.h"
#include "platform/text/text.h"

namespace agent_testing {

void standin_engine_test::SetUp() {
    agent_engine_test::SetUp();
    if (HasFatalFailure()) return;
    start_standin();
}

void standin_engine_test::TearDown() {
    stop_standin();
    agent_engine_test::TearDown();
}

void standin_engine_test::start_standin() {
    namespace fs = std::filesystem;
    // A token file of an earlier run would be taken for this one's.
    fs::remove(bf::token_file_path());
    ASSERT_TRUE(platform::process::testing::wait_until_loopback_port_free(9003))
        << "127.0.0.1:9003 is taken; the stand-in cannot start";
    std::error_code error;
    const auto pid = platform::process::spawn(
        {(fs::path(platform::process::program_folder()) / "CDP" / "FilePathSrv.exe").string()},
        error);
    ASSERT_TRUE(pid.has_value()) << error.message();
    engine_ = *pid;
    std::string token;
    // Reads the file fresh on each try and takes its second line, skipping the first; the check
    // repeats every 50 ms until a non-empty token is read, for up to the default 60 seconds.
    ASSERT_TRUE(eventually([&] {
        std::ifstream file(bf::token_file_path());
        std::string line;
        std::getline(file, line);
        std::getline(file, line);
        token = platform::text::utf16_to_utf8(
            bf::token_from_url_line(platform::text::utf8_to_utf16(line)));
        return !token.empty();
    })) << "the engine wrote no token";
    const std::u16string wide = platform::text::utf8_to_utf16(token);
    create_token_key(&wide);
}

void standin_engine_test::stop_standin() {
    if (engine_ <= 0) return;
    std::error_code ignored;
    platform::process::terminate(engine_, ignored);
    EXPECT_TRUE(platform::process::wait_until_ended({engine_}, std::chrono::seconds(20)))
        << "the stand-in did not end";
    // Reset before the port check so a later call does not terminate the same pid again.
    engine_ = -1;
    EXPECT_TRUE(platform::process::testing::wait_until_loopback_port_free(9003))
        << "127.0.0.1:9003 stays taken after the stand-in ended";
}

}  // namespace agent_testing
