// The store shared between processes, and stores that cannot be used.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/registry/registry.h"
#include "platform/registry/testing/temp_home.h"

namespace platform::registry {
namespace {

using testing::TempHomeTest;

// Builds names such as "p0_17" by appending the decimal digits of n as UTF-16 units; digits are
// ASCII, so each char widens to one char16_t, e.g. numbered(u"k", 12) gives u"k12".
std::u16string numbered(std::u16string_view prefix, int n) {
    std::u16string name(prefix);
    for (char c : std::to_string(n)) name.push_back(static_cast<char16_t>(c));
    return name;
}

// Reads the whole file as raw bytes, so a test can compare it byte for byte with what it wrote.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Runs `body` in a child process; the child's exit code is 0 when body returned true.
template <class Body>
pid_t run_child(Body body) {
    // In the child, fork returns 0 and _exit ends it without unwinding, so the copied test
    // fixture's destructors never run there and only the parent removes the temporary home.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body() ? 0 : 1);
    return pid;
}

// Gives the exit code only for a normal exit; a child ended by a signal, or a failed waitpid,
// yields -1, which the crash test expects after SIGKILL.
int wait_exit_code(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StoreTest : public TempHomeTest {};

// A file of 4096 'x' bytes is not a SQLite database; each entry point must report store_error,
// name the path and the "not a database" reason, and leave the bytes exactly as written.
TEST_F(StoreTest, FileThatIsNotADatabaseGivesAClearErrorAndStaysUntouched) {
    const auto file = store_path();
    const std::string garbage(4096, 'x');
    std::ofstream(file, std::ios::binary) << garbage;

    Key key;
    EXPECT_EQ(Key::open(Hive::current_user, u"Software", key), Status::store_error);
    EXPECT_NE(last_store_error().find(file.string()), std::string::npos) << last_store_error();
    EXPECT_NE(last_store_error().find("not a database"), std::string::npos) << last_store_error();
    EXPECT_EQ(Key::create(Hive::current_user, u"Software", key), Status::store_error);
    EXPECT_EQ(delete_key_tree(Hive::current_user, u"Software"), Status::store_error);
    EXPECT_FALSE(key.is_open());
    EXPECT_EQ(read_file(file), garbage);

    // Once the file is replaced by a sound store, the next call uses it.
    std::filesystem::remove(file);
    // This succeeds because with_store drops the cached connection after each StoreFailure, so
    // this call opens the path afresh and creates a new store.
    EXPECT_EQ(Key::create(Hive::current_user, u"Software", key), Status::ok);
}

TEST_F(StoreTest, TheStoreAndItsFolderAreTheUsersOnly) {
    // Under umask 022 files would come out 0644 and folders 0755, so passing checks show the
    // owner-only modes are set explicitly rather than left to the umask.
    const mode_t saved = ::umask(022);  // the usual one, under which files come out 0644
    // Two levels that do not exist yet, so both folders the store creates are checked.
    const auto home = home_.root() / "new" / "home";
    testing::TempHome::point_at(home);
    Key key;
    ASSERT_EQ(Key::create(Hive::current_user, u"Software\\Filepath", key), Status::ok);
    ASSERT_EQ(key.set_string(u"TokenNumber", u"t"), Status::ok);
    const auto mode = [](const std::filesystem::path& p) {
        return std::filesystem::status(p).permissions() & std::filesystem::perms::mask;
    };
    using std::filesystem::perms;
    EXPECT_EQ(mode(home), perms::owner_all);
    EXPECT_EQ(mode(home.parent_path()), perms::owner_all);
    // SQLite's WAL journal puts these two files beside the database; they are expected to be
    // private as well.
    for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm"}) {
        EXPECT_EQ(mode(home / name), perms::owner_read | perms::owner_write) << name;
    }

    // A store an earlier version left readable to all is made private when it is opened.
    const auto older = home_.root() / "older";
    std::filesystem::create_directories(older);
    testing::TempHome::point_at(older);
    ASSERT_EQ(Key::create(Hive::current_user, u"Software", key), Status::ok);
    // Widens the file and its folder to imitate a store left readable to everyone.
    std::filesystem::permissions(older / "registry.db", perms::all);
    std::filesystem::permissions(older, perms::all);
    // Pointing at another home and back makes connection_for see a changed file and reopen it, so
    // the modes are corrected on that open rather than kept from the earlier connection.
    testing::TempHome::point_at(home);
    ASSERT_EQ(Key::open(Hive::current_user, u"Software", key), Status::ok);
    testing::TempHome::point_at(older);
    ASSERT_EQ(Key::open(Hive::current_user, u"Software", key), Status::ok);
    EXPECT_EQ(mode(older / "registry.db"), perms::owner_read | perms::owner_write);
    EXPECT_EQ(mode(older), perms::owner_all);
    ::umask(saved);
}

// A plain file where a folder must go makes creating the home fail; the message must name the full
// intended store path.
TEST_F(StoreTest, FolderThatCannotBeMadeIsAStoreError) {
    const auto blocker = home_.root() / "plain-file";
    std::ofstream(blocker) << "x";
    testing::TempHome::point_at(blocker / "home");
    Key key;
    EXPECT_EQ(Key::create(Hive::current_user, u"Software", key), Status::store_error);
    EXPECT_NE(last_store_error().find((blocker / "home" / "registry.db").string()),
              std::string::npos)
        << last_store_error();
}

// The key was obtained from a sound store; replacing the file with a folder must make later reads
// and writes through that key return store_error, with the path in the message.
TEST_F(StoreTest, ErrorOfAKeyFromABrokenStoreDoesNotCrash) {
    Key key;
    ASSERT_EQ(Key::create(Hive::current_user, u"Software", key), Status::ok);
    const auto file = store_path();
    std::filesystem::remove_all(home_.root());
    std::filesystem::create_directories(file);  // a folder where the file was
    std::uint32_t number = 0;
    EXPECT_EQ(key.get_dword(u"n", number), Status::store_error);
    EXPECT_EQ(key.set_dword(u"n", 1), Status::store_error);
    EXPECT_NE(last_store_error().find(file.string()), std::string::npos) << last_store_error();
}

// Two processes each write 200 distinct values under one key at the same moment; with SQLite's
// locks and one transaction per change, all 400 must survive with their values.
TEST_F(StoreTest, ProcessesWritingTheSameKeyAtOnceLoseNothing) {
    constexpr int processes = 2;
    constexpr int writes = 200;
    Key key;
    ASSERT_EQ(Key::create(Hive::current_user, u"Software\\Shared", key), Status::ok);

    // The children wait at this pipe until the parent closes it, so they start together.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        children.push_back(run_child([p, &start] {
            ::close(start[1]);
            char byte;
            (void)!::read(start[0], &byte, 1);
            Key own;
            if (Key::open(Hive::current_user, u"Software\\Shared", own) != Status::ok) return false;
            for (int i = 0; i < writes; ++i) {
                // Names like "p1_37" carry p * writes + i, here 237, so every name and number is
                // unique across processes.
                if (own.set_dword(numbered(numbered(u"p", p) + u"_", i), p * writes + i) !=
                    Status::ok) {
                    return false;
                }
            }
            return true;
        }));
    }
    ::close(start[0]);
    ::close(start[1]);
    // The children's reads return only once every copy of the write end is closed, the parent's
    // last; each child must then exit 0.
    for (const pid_t child : children) EXPECT_EQ(wait_exit_code(child), 0);

    for (int p = 0; p < processes; ++p) {
        for (int i = 0; i < writes; ++i) {
            std::uint32_t number = 0;
            ASSERT_EQ(key.get_dword(numbered(numbered(u"p", p) + u"_", i), number), Status::ok);
            EXPECT_EQ(number, static_cast<std::uint32_t>(p * writes + i));
        }
    }
    std::vector<Key::ValueInfo> values;
    ASSERT_EQ(key.values(values), Status::ok);
    // The count shows no extra or duplicated values beyond the 400 read back above.
    EXPECT_EQ(values.size(), static_cast<std::size_t>(processes * writes));
}

// A value that says its own length and repeats one byte, so a torn write shows.
std::string self_describing(int n) {
    // Sizes run from 4096 up to 4096 + 63 * 1024 = 68608 bytes; e.g. n = 3 gives 7168 bytes of
    // 'd', whose first sizeof(size_t) bytes are then overwritten with the size.
    const std::size_t size = 4096 + (n % 64) * 1024;
    std::string data(size, static_cast<char>('a' + n % 26));
    std::memcpy(data.data(), &size, sizeof size);
    return data;
}

// Accepts data only when its leading size_t equals its length and every later byte equals the last
// one; a value cut short or mixed from two writes fails one of these.
bool is_self_describing(const std::string& data) {
    std::size_t size = 0;
    if (data.size() < sizeof size) return false;
    std::memcpy(&size, data.data(), sizeof size);
    if (size != data.size()) return false;
    return data.find_first_not_of(data.back(), sizeof size) == std::string::npos;
}

// Runs until killed: each round makes k<n>\inner with a value, rewrites the root's value and
// deletes k<n-1>, so at most two numbered keys exist; after round 20 one byte tells the parent it
// is under way, and it returns false only when a call fails.
bool keep_writing(int ready_fd) {
    Key root;
    if (Key::create(Hive::current_user, u"Crash", root) != Status::ok) return false;
    for (int n = 0;; ++n) {
        const auto data = self_describing(n);
        Key sub;
        if (root.create_subkey(numbered(u"k", n) + u"\\inner", sub) != Status::ok) return false;
        if (sub.set_value(u"data", ValueType::binary, data.data(), data.size()) != Status::ok ||
            root.set_value(u"data", ValueType::binary, data.data(), data.size()) != Status::ok ||
            (n > 0 && root.delete_subkey_tree(numbered(u"k", n - 1)) != Status::ok)) {
            return false;
        }
        if (n == 20) (void)!::write(ready_fd, "r", 1);
    }
}

// Opens the file directly with SQLite to check its integrity and that no value or key points at a
// missing key, then reads back through the registry itself.
void expect_consistent_store() {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store_path().c_str(), &db), SQLITE_OK);
    const auto single = [db](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
        std::string result;
        if (sqlite3_step(statement) == SQLITE_ROW) {
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        return result;
    };
    EXPECT_EQ(single("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(single("SELECT count(*) FROM reg_values WHERE key NOT IN (SELECT id FROM keys)"), "0");
    EXPECT_EQ(single("SELECT count(*) FROM keys WHERE parent IS NOT NULL AND "
                     "parent NOT IN (SELECT id FROM keys)"),
              "0");
    sqlite3_close(db);

    Key root;
    ASSERT_EQ(Key::open(Hive::current_user, u"Crash", root), Status::ok);
    std::vector<std::u16string> subkeys;
    ASSERT_EQ(root.subkeys(subkeys), Status::ok);
    // One or two numbered keys: the newest, and its predecessor if the delete did not land.
    EXPECT_GE(subkeys.size(), 1u);
    EXPECT_LE(subkeys.size(), 2u);
    for (const auto& name : subkeys) {
        Key inner;
        ASSERT_EQ(root.open_subkey(name + u"\\inner", inner), Status::ok);
        // 128 KiB exceeds the largest value of 68608 bytes, so a query never fails for room; size
        // goes in as the capacity and comes back as the value's length.
        std::string data(128 * 1024, '\0');
        std::uint32_t size = data.size();
        const Status status = inner.query_value(u"data", nullptr, data.data(), &size);
        if (status == Status::not_found) continue;  // killed between the key and its value
        ASSERT_EQ(status, Status::ok);
        data.resize(size);
        EXPECT_TRUE(is_self_describing(data));
    }
    std::string data(128 * 1024, '\0');
    std::uint32_t size = data.size();
    ASSERT_EQ(root.query_value(u"data", nullptr, data.data(), &size), Status::ok);
    data.resize(size);
    EXPECT_TRUE(is_self_describing(data));
}

// Five rounds kill the writer after growing pauses of 1, 4, 7, 10 and 13 ms beyond round 20,
// landing at different points of its work.
TEST_F(StoreTest, WriterKilledMidWayLeavesAConsistentStore) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t writer = run_child([&ready] { return keep_writing(ready[1]); });
        ::close(ready[1]);  // so that a writer that dies early ends the read
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the writer failed before it got going";
        // Let it run into a further write of random progress, then cut it off.
        ::usleep(1000 * (1 + round * 3));
        ::kill(writer, SIGKILL);
        // SIGKILL is no normal exit, so wait_exit_code gives -1.
        EXPECT_EQ(wait_exit_code(writer), -1);
        ::close(ready[0]);
        expect_consistent_store();
        // Start the next round from an empty key.
        ASSERT_EQ(delete_key_tree(Hive::current_user, u"Crash"), Status::ok);
    }
}

}  // namespace
}  // namespace platform::registry
