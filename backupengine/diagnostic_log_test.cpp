#include "backupengine/diagnostic_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "backupengine/engine_fixture.h"
#include "platform/process/process.h"

namespace backupengine {
namespace {

using namespace backupengine::testing;
namespace fs = std::filesystem;

// Standard error sent to a file for the length of a test, as a detached engine has it.
class StandardErrorTo {
  public:
    explicit StandardErrorTo(const fs::path& file) : saved_(::dup(STDERR_FILENO)) {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StandardErrorTo() {
        rotate_diagnostics({}, 0);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

  private:
    int saved_;
};

std::map<std::string, int> lines_of(const std::string& text) {
    std::map<std::string, int> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        ++lines[text.substr(start, end - start)];
    EXPECT_EQ(start, text.size()) << "a line without its end";
    return lines;
}

// Many writers at once, some past the diagnostic writer: the log is moved aside once
// it passes its limit, and the two files hold every line once and whole.
TEST(DiagnosticLog, PastItsLimitTheLogIsMovedAsideWithEveryLineWhole) {
    fs::path folder = fs::temp_directory_path() / ("diagnostics_" + temporary_name());
    fs::create_directories(folder);
    fs::path log = folder / "engine.log";
    std::map<std::string, int> expected;
    std::size_t bytes = 0;
    auto line = [](int writer, int i) {
        return "writer " + std::to_string(writer) + " line " + std::to_string(i) +
               std::string(40, writer == 4 ? 'o' : 'd');
    };
    for (int writer = 0; writer < 5; ++writer)
        for (int i = 0; i < 50; ++i) {
            std::string text = (writer == 4 ? "" : "FilePathSrv: ") + line(writer, i);
            ++expected[text];
            bytes += text.size() + 1;
        }
    ++expected["FilePathSrv: the last line"];
    {
        StandardErrorTo redirected(log);
        // Past the limit once, and not twice: nothing is lost to a second move.
        rotate_diagnostics(log, static_cast<std::int64_t>(bytes * 2 / 3));
        std::vector<std::thread> writers;
        for (int writer = 0; writer < 5; ++writer)
            writers.emplace_back([&, writer] {
                for (int i = 0; i < 50; ++i) {
                    if (writer < 4) {
                        diagnostic(line(writer, i));
                    } else {  // as the C library writes to standard error
                        std::string text = line(writer, i) + "\n";
                        ASSERT_EQ(::write(STDERR_FILENO, text.data(), text.size()),
                                  static_cast<ssize_t>(text.size()));
                    }
                }
            });
        for (auto& writer : writers) writer.join();
        diagnostic("the last line");
    }
    ASSERT_TRUE(fs::exists(folder / "engine.log.1"));
    EXPECT_GT(fs::file_size(folder / "engine.log.1"), bytes * 2 / 3);
    EXPECT_LT(fs::file_size(log), bytes * 2 / 3);
    auto found = lines_of(read_file(folder / "engine.log.1"));
    for (const auto& [text, count] : lines_of(read_file(log))) found[text] += count;
    EXPECT_EQ(found, expected);
    fs::remove_all(folder);
}

// A foreground engine's standard error is its caller's: whatever file is named, it
// is never moved.
TEST(DiagnosticLog, OnlyTheFileStandardErrorWritesToIsMoved) {
    fs::path folder = fs::temp_directory_path() / ("diagnostics_" + temporary_name());
    fs::create_directories(folder);
    write_file(folder / "engine.log", std::string(100, 'x'));
    {
        StandardErrorTo redirected(folder / "callers.log");
        rotate_diagnostics(folder / "engine.log", 10);
        diagnostic("a line");
    }
    EXPECT_EQ(read_file(folder / "engine.log"), std::string(100, 'x'));
    EXPECT_FALSE(fs::exists(folder / "engine.log.1"));
    EXPECT_EQ(read_file(folder / "callers.log"), "FilePathSrv: a line\n");
    fs::remove_all(folder);
}

// A detached engine keeps engine.log to its size: one left full by an earlier run is
// moved aside at the start, and the engine goes on in a fresh one.
TEST_F(EngineProcess, ADetachedEngineMovesAFullLogAsideAndWritesOnInAFreshOne) {
    fs::path log = home_ / "engine" / "engine.log";
    fs::create_directories(log.parent_path());
    const auto full = (std::uintmax_t{8} << 20) + 1;
    write_file(log, "an old line\n");
    fs::resize_file(log, full);
    write_file(data_ / "name \xff.txt", "not UTF-8");
    pid_t parent = spawn({"-d"});
    int status = 0;
    ASSERT_EQ(::waitpid(parent, &status, 0), parent);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    token_ = read_token();
    int engine = 0;
    for (const auto& process : fs::directory_iterator("/proc")) {
        if (read_file(process.path() / "comm") == "FilePathSrv.exe\n" &&
            read_file(process.path() / "environ").find("QUORVEX_HOME=" + home_.string() + '\0') !=
                std::string::npos)
            engine = std::stoi(process.path().filename().string());
    }
    ASSERT_GT(engine, 0);
    protect(data_);
    // The name is told in the diagnostics, which now go to a fresh file.
    EXPECT_TRUE(eventually([&] {
        return read_file(log).find("not protected") != std::string::npos;
    })) << read_file(log);
    EXPECT_LT(fs::file_size(log), 4096u);
    EXPECT_EQ(fs::file_size(home_ / "engine" / "engine.log.1"), full);
    std::error_code error;
    ASSERT_TRUE(platform::process::ask_to_end(engine, error)) << error.message();
    EXPECT_TRUE(platform::process::wait_until_ended({engine}, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace backupengine
