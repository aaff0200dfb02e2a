// The Backup plug-in's port over the real agent, with the engine stand-in.
#include "plugins/Backup/com_agent_port.h"

#include <gtest/gtest.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "agent/testing/standin_engine_fixture.h"
#include "platform/com/activation.h"

namespace {

namespace fs = std::filesystem;

class ComAgentPortTest : public agent_testing::standin_engine_test {};

std::string content(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text as UTF-16LE, as the registry store keeps texts.
std::string utf16le(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

fs::perms mode(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

TEST_F(ComAgentPortTest, ThePassPhraseReachesTheEnginesPasswordFileAndNoOtherFile) {
    const std::string phrase = "correct-horse-4711-battery";
    com::apartment apartment;
    const std::unique_ptr<backup::AgentPort> port = backup::make_com_agent_port();
    // Whatever the agent can log, it logs in this run.
    log4cxx::Logger::getLogger("Communicator")->setLevel(log4cxx::Level::getAll());

    const backup::Outcome set = port->set_pass_phrase(phrase);
    ASSERT_TRUE(set.ok) << set.error;
    // The dashboard's reads as usual: they answer prompts and log every exchange.
    EXPECT_TRUE(port->status().ok());
    EXPECT_TRUE(port->threads().ok());
    EXPECT_TRUE(port->space().ok());

    std::vector<fs::path> holding;
    for (const auto& entry : fs::recursive_directory_iterator(home())) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = content(entry.path());
        if (bytes.find(phrase) != std::string::npos ||
            bytes.find(utf16le(phrase)) != std::string::npos) {
            holding.push_back(entry.path());
        }
    }
    const fs::path password_file = home() / "engine" / "passwordfile";
    EXPECT_EQ(holding, std::vector<fs::path>{password_file});
    // The log was written: its silence about the pass phrase means something.
    EXPECT_NE(content(home() / "logs" / "communicator.log").find("EncryptionMethod=\"1\""),
              std::string::npos);

    const fs::perms private_file = fs::perms::owner_read | fs::perms::owner_write;
    for (const fs::path& file :
         {password_file, home() / "registry.db", home() / "logs" / "communicator.log"}) {
        EXPECT_EQ(mode(file), private_file) << file;
    }
    for (const fs::path& folder : {home(), home() / "engine", home() / "logs"}) {
        EXPECT_EQ(mode(folder), fs::perms::owner_all) << folder;
    }
}

}  // namespace
