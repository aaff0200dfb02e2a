// Logging configured from a file that may be missing or broken.
#include "agent/logging_configuration.h"

#include <gtest/gtest.h>
#include <log4cxx/logger.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "agent/engine/communicator_log.h"
#include "platform/process/process.h"
#include "platform/registry/testing/temp_home.h"

namespace {

namespace fs = std::filesystem;

// Each test runs under the temporary home of TempHomeTest; write puts a configuration text into
// that home's root and returns its path.
class LoggingConfigurationTest : public platform::registry::testing::TempHomeTest {
  protected:
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path file = home_.root() / name;
        std::ofstream(file) << text;
        return file;
    }
};

// A missing file and a half-written file must neither throw nor stop a later good file from taking
// effect. The good file sends DEBUG lines to a file whose pattern shows the level, the file, the
// signature and the message.
TEST_F(LoggingConfigurationTest, BrokenOrMissingFilesLeaveTheAgentWorkingAndAGoodFileLogs) {
    configure_logging(home_.root() / "missing.xml");
    configure_logging(write("broken.xml", "<log4j:configuration><appender name="));

    const fs::path log = home_.root() / "out" / "communicator.log";
    configure_logging(write("good.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<log4j:configuration xmlns:log4j="http://jakarta.apache.org/log4j/">
  <appender name="F" class="org.apache.log4j.FileAppender">
    <param name="File" value=")" + log.string() + R"("/>
    <layout class="org.apache.log4j.PatternLayout">
      <param name="ConversionPattern" value="%p %F %X{signature} %m%n"/>
    </layout>
  </appender>
  <root><level value="debug"/><appender-ref ref="F"/></root>
</log4j:configuration>)"));
    auto logger = bf::logging::communicator_logger();
    COMMUNICATOR_LOG_DEBUG(logger, "Agent", "In Initialize ");
    std::ostringstream written;
    written << std::ifstream(log).rdbuf();
    EXPECT_NE(written.str().find("DEBUG Agent "), std::string::npos) << written.str();
    EXPECT_NE(written.str().find("In Initialize \n"), std::string::npos) << written.str();
}

TEST_F(LoggingConfigurationTest, TheDataRootIsResolvedWithoutTheVariable) {
    // HOME is saved so it can be restored, and QUORVEX_HOME is removed so that log4cxx cannot fill
    // in the variable itself. The line must then land under HOME's .local/share/quorvex and not in
    // /logs.
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const fs::path user_home = home_.root() / "user";
    ::setenv("HOME", user_home.c_str(), 1);
    ::unsetenv("QUORVEX_HOME");
    configure_logging(write("home.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<log4j:configuration xmlns:log4j="http://jakarta.apache.org/log4j/">
  <appender name="F" class="org.apache.log4j.FileAppender">
    <param name="File" value="${QUORVEX_HOME}/logs/communicator.log"/>
    <layout class="org.apache.log4j.PatternLayout"><param name="ConversionPattern" value="%m%n"/></layout>
  </appender>
  <root><level value="info"/><appender-ref ref="F"/></root>
</log4j:configuration>)"));
    COMMUNICATOR_LOG_INFO(bf::logging::communicator_logger(), "Agent", "resolved");
    ::setenv("HOME", saved_home.c_str(), 1);
    platform::registry::testing::TempHome::point_at(home_.root());
    std::ostringstream written;
    written << std::ifstream(user_home / ".local/share/quorvex/logs/communicator.log").rdbuf();
    EXPECT_EQ(written.str(), "resolved\n");
    EXPECT_FALSE(fs::exists("/logs/communicator.log"));
}

TEST_F(LoggingConfigurationTest, TheShippedFileLogsWarningsPrivatelyAndRollsBySize) {
    const mode_t saved = ::umask(022);  // the usual one, under which files come out 0644
    const fs::path home = home_.root() / "data";
    platform::registry::testing::TempHome::point_at(home);
    auto logger = bf::logging::communicator_logger();
    logger->setLevel(log4cxx::LevelPtr());  // the level of the configuration, not an earlier test's
    // The configuration file shipped next to the program is used as it is, so this checks its real
    // levels: info lines are off and error lines are written.
    configure_logging(fs::path(platform::process::program_folder()) / "log4cxx_communicator.xml");
    EXPECT_FALSE(logger->isInfoEnabled());
    COMMUNICATOR_LOG_INFO(logger, "Agent", "an info line");
    COMMUNICATOR_LOG_ERROR(logger, "Agent", "an error line");
    const fs::path logs = home / "logs";
    const auto mode = [](const fs::path& p) {
        return fs::status(p).permissions() & fs::perms::mask;
    };
    // Under umask 022, files would come out 0644, so the modes 0700 for the folder and 0600 for
    // the log must come from the logging code and not from the umask.
    EXPECT_EQ(mode(logs), fs::perms::owner_all);
    EXPECT_EQ(mode(logs / "communicator.log"), fs::perms::owner_read | fs::perms::owner_write);
    std::ostringstream written;
    written << std::ifstream(logs / "communicator.log").rdbuf();
    EXPECT_EQ(written.str().find("an info line"), std::string::npos);
    EXPECT_NE(written.str().find("an error line"), std::string::npos) << written.str();

    // Past 5 MB the log moves aside and a new one, as private, takes its place.
    const std::string line(1000, 'e');
    // 5300 lines of about 1000 bytes go past the 5 MB limit once, so one roll is expected. The
    // rolled file may exceed 5 MB by about a line, which is what the 2000 bytes of slack allow.
    for (int i = 0; i < 5300; ++i) COMMUNICATOR_LOG_ERROR(logger, "Agent", line);
    ASSERT_TRUE(fs::exists(logs / "communicator.1.log"));
    EXPECT_LE(fs::file_size(logs / "communicator.1.log"), 5u * 1024 * 1024 + 2000);
    EXPECT_LT(fs::file_size(logs / "communicator.log"), 5u * 1024 * 1024);
    // The new file that starts after the roll must be private as well, not only the first one.
    for (const char* name : {"communicator.log", "communicator.1.log"}) {
        EXPECT_EQ(mode(logs / name), fs::perms::owner_read | fs::perms::owner_write) << name;
    }
    ::umask(saved);
    // The umask and the data root are set back for the tests that follow.
    platform::registry::testing::TempHome::point_at(home_.root());
}

}  // namespace
