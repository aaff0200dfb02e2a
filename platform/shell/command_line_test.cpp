/*
 * Tests split_command_line against a table of lines and the arguments each must give, and
 * build_command_line both on fixed outputs and by round trips: any vector it builds must split
 * back to the same vector, for hand-picked tricky vectors and for 20000 random ones. The last test
 * spawns a child copy of this program with chosen arguments and an environment variable naming a
 * file. The child writes own_command_line() to that file, and the parent splits the text and
 * compares it with the arguments it spawned. Every failure message carries the line as UTF-8.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/shell/shell.h"
#include "platform/text/text.h"

// The process's environment block from the C library, copied into the child's environment below.
extern char** environ;

namespace platform::shell {
namespace {

using Args = std::vector<std::u16string>;

// One row of the split table: a command line and the arguments it must split into.
struct SplitCase {
    std::u16string line;
    Args expected;
};

// Raw strings: every backslash and quote below is exactly what the line holds.
const SplitCase kSplitCases[] = {
    {u"", {}},
    {u" \t ", {}},
    {u"prog", {u"prog"}},
    {u"   prog  a\tb  ", {u"prog", u"a", u"b"}},
    {uR"(prog "a b" c)", {u"prog", u"a b", u"c"}},
    {uR"(prog a\\\"b)", {u"prog", uR"(a\"b)"}},
    {uR"(prog "a\\"b")", {u"prog", uR"(a\b)"}},
    {uR"(prog a\\b)", {u"prog", uR"(a\\b)"}},
    {uR"(prog "ab\"c")", {u"prog", uR"(ab"c)"}},
    {uR"(prog """")", {u"prog", uR"(")"}},
    {uR"(prog "a""b c")", {u"prog", uR"(a"b c)"}},
    {uR"(prog "" "")", {u"prog", u"", u""}},
    {uR"(prog "a\")", {u"prog", uR"(a")"}},
    {uR"(prog "a b\\" c)", {u"prog", uR"(a b\)", u"c"}},
    {uR"(prog a\)", {u"prog", uR"(a\)"}},
    {uR"(prog \")", {u"prog", uR"(")"}},
    {uR"(prog \\\\")", {u"prog", uR"(\\)"}},
    {uR"(prog a"b c"d e)", {u"prog", u"ab cd", u"e"}},
    {uR"(prog "open to the end)", {u"prog", u"open to the end"}},
    {uR"("C:\Program Files\app.exe" /p Backup)",
     {uR"(C:\Program Files\app.exe)", u"/p", u"Backup"}},
    {uR"(C:\dir\\ x)", {uR"(C:\dir\\)", u"x"}},
    {uR"("C:\dir\" x)", {uR"(C:\dir\)", u"x"}},
    {uR"("a b"c d)", {u"a bc", u"d"}},
    {uR"("say ""hi""" x)", {uR"(say "hi")", u"x"}},
    {u"/opt/\u00E9t\u00E9/prog \u041F\u0443\u0442\u044C",
     {u"/opt/\u00E9t\u00E9/prog", u"\u041F\u0443\u0442\u044C"}},
};

// Worked rows: in prog a\\\"b three backslashes precede the quote, so 2n+1 with n = 1 gives one
// backslash and a literal quote, a\"b. In "C:\dir\" x the program name takes the backslash
// literally, so the quote closes and the name is C:\dir\.
TEST(SplitCommandLine, FollowsTheShellRules) {
    for (const auto& c : kSplitCases) {
        EXPECT_EQ(split_command_line(c.line), c.expected) << text::utf16_to_utf8(c.line);
    }
}

TEST(BuildCommandLine, QuotesOnlyWhereNeeded) {
    EXPECT_EQ(build_command_line({}), u"");
    EXPECT_EQ(build_command_line({uR"(C:\Program Files\app.exe)", u"/p", u"Backup"}),
              uR"("C:\Program Files\app.exe" /p Backup)");
    EXPECT_EQ(build_command_line({u"prog", uR"(C:\dir\)", u"a b\\", u"", uR"(x"y)"}),
              uR"(prog C:\dir\ "a b\\" "" "x\"y")");
}

// Empty arguments, lone quotes, runs of backslashes before a quote, blanks and a line break, where
// quoting and backslash doubling must agree.
TEST(BuildCommandLine, RoundTripsTrickyArguments) {
    const Args vectors[] = {
        {u""},
        {u"", u""},
        {u"prog", u"", u"", u""},
        {uR"(a"b)", u"\""},
        {uR"(dir with space\)", uR"(\)", uR"(\\)", uR"(\")", uR"(\\")", uR"(a b\)", uR"(a\\b)"},
        {u"prog", u"\t", u" ", u"\"\"", u"\"\"\"", u"line\nbreak"},
    };
    for (const auto& args : vectors) {
        EXPECT_EQ(split_command_line(build_command_line(args)), args)
            << text::utf16_to_utf8(build_command_line(args));
    }
}

// Random vectors of one to five arguments, each zero to seven units long, drawn from blanks,
// quotes, slashes, a non-ASCII letter and a line break.
TEST(BuildCommandLine, RoundTripsGeneratedArgumentVectors) {
    // The backslash is listed twice, so it is drawn with probability 2/10 and backslash runs
    // before quotes come up often.
    const char16_t alphabet[] = {u'a',  u'b',  u' ', u'\t',     u'"',
                                 u'\\', u'\\', u'/', u'\u00E9', u'\n'};
    // A fixed seed makes every run draw the same vectors, so a failure can be reproduced.
    std::mt19937 random(424242);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(alphabet)) - 1);
    std::uniform_int_distribution<int> arg_length(0, 7);
    std::uniform_int_distribution<int> arg_count(1, 5);
    for (int round = 0; round < 20000; ++round) {
        Args args(static_cast<std::size_t>(arg_count(random)));
        for (auto& arg : args) {
            for (int n = arg_length(random); n > 0; --n) arg.push_back(alphabet[pick(random)]);
        }
        const std::u16string line = build_command_line(args);
        // ASSERT stops at the first mismatch rather than printing up to 20000 failures.
        ASSERT_EQ(split_command_line(line), args) << text::utf16_to_utf8(line);
    }
}

// A child copy of this test program writes its own command line to a file, so the
// text is checked against arguments chosen here rather than against gtest's.
TEST(OwnCommandLine, IsBuiltFromTheArgumentVector) {
    // Set only in the child spawned below: it writes its command line as UTF-8 and passes without
    // running the rest.
    if (const char* out = std::getenv("SHELL_TEST_OWN_COMMAND_LINE_TO")) {
        std::ofstream(out, std::ios::binary) << text::utf16_to_utf8(own_command_line());
        return;
    }
    // The process id keeps this run's output folder apart from other runs of the test.
    const auto folder =
        std::filesystem::temp_directory_path() / ("own_cmdline_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto out_file = folder / "line.txt";
    // The running binary's path, so the child is this same test program.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe");
    // The filter limits the child to this test; the other arguments carry a blank, an empty
    // string, a quote with a trailing backslash and non-ASCII UTF-8 text.
    std::vector<std::string> args = {
        program, "--gtest_filter=OwnCommandLine.*", "a b", "", "q\"u\\", "\xC3\xA9t\xC3\xA9"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string variable = "SHELL_TEST_OWN_COMMAND_LINE_TO=" + out_file.string();
    std::vector<char*> env;
    // The child gets the parent's environment plus the variable that switches it into writing
    // mode.
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t quiet;  // the child's own gtest report is not ours
    posix_spawn_file_actions_init(&quiet);
    // The child's standard output goes to /dev/null.
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &quiet, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A non-zero exit or a death by signal fails here, before the file is read.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::ifstream in(out_file, std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(folder);
    Args expected;
    for (const auto& arg : args) expected.push_back(text::utf8_to_utf16(arg));
    // The expected vector includes argv[0], the program path, so the program-name rule is checked
    // as well.
    EXPECT_EQ(split_command_line(text::utf8_to_utf16(line)), expected) << line;
}

}  // namespace
}  // namespace platform::shell
