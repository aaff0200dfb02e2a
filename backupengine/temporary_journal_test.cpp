#include "backupengine/temporary_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <set>

#include "backupengine/pool_naming.h"

namespace backupengine {
namespace {

namespace fs = std::filesystem;

class TemporaryJournal : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("journal_" + temporary_name());
        work_ = root_ / "work";
        fs::create_directories(work_);
        journal_ = (root_ / "temporaries").string();
    }
    void TearDown() override { fs::remove_all(root_); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void make(const fs::path& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::size_t lines_in(const fs::path& path) {
        std::string text = read(path);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    // Files in `folder` with a temporary's name, but for `except`.
    static std::set<fs::path> temporaries_in(const fs::path& folder, const fs::path& except = {}) {
        std::set<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder))
            if (is_temporary_name(entry.path().filename().string()) && entry.path() != except)
                found.insert(entry.path());
        return found;
    }

    fs::path root_, work_;
    std::string journal_;
};

// While the engine runs, the journal holds what is outstanding, not every copy made.
TEST_F(TemporaryJournal, ManyCopiesKeepTheJournalSmall) {
    temporary_journal::open_and_sweep(journal_);
    std::vector<fs::path> kept;
    for (int i = 0; i < 3; ++i) {
        kept.push_back(work_ / temporary_name());
        temporary_journal::created(kept.back().string());
        make(kept.back(), "left by a kill");
    }
    for (int i = 0; i < 20000; ++i) {
        fs::path copy = work_ / temporary_name();
        temporary_journal::created(copy.string());
        make(copy, "copy");
        fs::remove(copy);
        temporary_journal::gone(copy.string());
    }
    EXPECT_LT(lines_in(journal_), 4096u + 16u);
    fs::path users = work_ / temporary_name();
    make(users, "the user's");
    EXPECT_EQ(temporary_journal::open_and_sweep(journal_), 3u);
    EXPECT_EQ(temporaries_in(work_), std::set<fs::path>{users});
    EXPECT_EQ(lines_in(journal_), 0u);
}

// A child copies on and on, its journal rewritten every few lines, and is killed at
// a different moment each round: the next sweep removes exactly the temporaries it
// left and never the user's file of the same form of name.
TEST_F(TemporaryJournal, AKillAtAnyMomentLeavesNothingOfTheEngineAndAllOfTheUser) {
    fs::path users = work_ / temporary_name();
    make(users, "the user's");
    for (int round = 0; round < 24; ++round) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            temporary_journal::open_and_sweep(journal_, 8);
            std::deque<fs::path> open;
            for (;;) {
                fs::path copy = work_ / temporary_name();
                temporary_journal::created(copy.string());
                make(copy, "copy");
                open.push_back(copy);
                if (open.size() > 3) {
                    ::unlink(open.front().c_str());
                    temporary_journal::gone(open.front().string());
                    open.pop_front();
                }
                if (::write(progress[1], "x", 1) != 1) ::_exit(1);
            }
        }
        ::close(progress[1]);
        // Up to a few hundred steps in, then at once.
        std::size_t steps = 20 + static_cast<std::size_t>(round) * 37 % 300;
        char step;
        for (std::size_t seen = 0; seen < steps && ::read(progress[0], &step, 1) == 1;) ++seen;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(progress[0]);

        // At most four outstanding notes, and nine lines before the next rewrite.
        EXPECT_LE(lines_in(journal_), 4u + 9u) << "round " << round;
        auto left = temporaries_in(work_, users);
        EXPECT_EQ(temporary_journal::open_and_sweep(journal_), left.size()) << "round " << round;
        EXPECT_EQ(temporaries_in(work_), std::set<fs::path>{users}) << "round " << round;
        EXPECT_FALSE(fs::exists(journal_ + ".new"));
        ASSERT_EQ(read(users), "the user's");
    }
}

// The journal as a kill or a swapped folder leaves it: only whole notes of the
// journal itself, about the folder the temporary was made in, are acted on.
TEST_F(TemporaryJournal, ACrashImageIsSweptOnlyWhereTheJournalIsSure) {
    fs::path swapped = root_ / "swapped";
    fs::create_directories(swapped);
    std::string name[7];  // name[0] is never noted
    for (auto& n : name) n = temporary_name();
    // Notes of a rewrite that a kill interrupted, and a last line cut short.
    temporary_journal::open_and_sweep(journal_ + ".aside");
    temporary_journal::created((work_ / name[4]).string());
    std::string unfinished_rewrite = read(journal_ + ".aside");
    temporary_journal::open_and_sweep(journal_ + ".aside");
    temporary_journal::created((work_ / name[5]).string());
    std::string cut_line = read(journal_ + ".aside");
    cut_line.pop_back();

    temporary_journal::open_and_sweep(journal_);
    temporary_journal::created((work_ / name[1]).string());
    temporary_journal::created((work_ / name[2]).string());
    temporary_journal::gone((work_ / name[2]).string());
    temporary_journal::created((swapped / name[3]).string());
    std::ofstream(journal_, std::ios::binary | std::ios::app)
        << "+" << (work_ / name[6]).string() << "\n"
        << cut_line;
    make(journal_ + ".new", unfinished_rewrite);
    for (int i : {0, 1, 2, 4, 5, 6}) make(work_ / name[i], "a file");
    // The folder of a noted temporary replaced by another of the same path.
    fs::rename(swapped, root_ / "swapped-before");
    fs::create_directories(swapped);
    make(swapped / name[3], "the user's");

    EXPECT_EQ(temporary_journal::open_and_sweep(journal_), 1u);
    EXPECT_FALSE(fs::exists(work_ / name[1]));
    for (int i : {0, 2, 4, 5, 6}) EXPECT_TRUE(fs::exists(work_ / name[i])) << i;
    EXPECT_EQ(read(swapped / name[3]), "the user's");
    EXPECT_FALSE(fs::exists(journal_ + ".new"));
}

}  // namespace
}  // namespace backupengine
