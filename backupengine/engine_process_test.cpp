// Starts the real FilePathSrv.exe in a temporary QUORVEX_HOME and drives it over
// HTTP on the loopback address.
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "backupengine/engine_fixture.h"
#include "platform/process/process.h"

namespace backupengine {
namespace {

using namespace backupengine::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The token is 16 lower-case hexadecimal digits and appears in the shortcut file's URL. Requests
// without it, with a wrong token, with a query, or to another page all get the re-login page and
// no status. A second engine, in the foreground or detached, exits with an error because the port
// is taken, while the first keeps answering. A restart hands out a new token, and the old one is
// refused.
TEST_F(EngineProcess, TokenFileAndReloginPage) {
    start_engine();
    std::string url = read_file(token_file());
    EXPECT_TRUE(has_shape(token_, "hhhhhhhhhhhhhhhh")) << token_;
    EXPECT_EQ(url, "[InternetShortcut]\nURL=http://127.0.0.1:9003/FILEPATH=" + token_ +
                       ";/G4/index.html\n");
    const std::string sentence =
        "<p>The connection to the Quorvex Engine, gui needs to be re-established. ";
    for (const std::string& path : std::vector<std::string>{
             "/fpa.cgi", "/fpa.cgi?command=<status/>", "/FILEPATH=0000;/G4/fpa.cgi",
             "/FILEPATH=" + token_ + ";/G4/other.cgi", "/FILEPATH=" + token_ + ";/"}) {
        // Built like post's body, with pad and a date field, so only the path differs from a valid
        // request.
        std::string reply = post_to(path, "&command=<status/>" + pad + "&date=x\n");
        EXPECT_NE(reply.find(sentence), std::string::npos) << path;
        EXPECT_EQ(reply.find("<status "), std::string::npos) << path;
    }

    // A second engine cannot take the port, in the foreground or detached.
    for (auto arguments : {std::vector<std::string>{}, std::vector<std::string>{"-d"}}) {
        pid_t second = spawn(arguments);
        int status = 0;
        // Polls with WNOHANG until the second engine has ended and been reaped, so its exit status
        // can be checked.
        ASSERT_TRUE(eventually([&] { return ::waitpid(second, &status, WNOHANG) == second; }));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    }
    EXPECT_NE(read_file(home_ / "engine-stderr.log").find("cannot listen on 127.0.0.1:9003"),
              std::string::npos);
    // The first engine is still serving after both attempts failed.
    EXPECT_NE(post("<status/>").find("<status "), std::string::npos);

    // Every start hands out a new token; the old one gets the re-login page.
    std::string old_token = token_;
    stop_engine();
    start_engine();
    EXPECT_NE(token_, old_token);
    // The old token is sent right after the restart, so the re-login page shows it is already
    // refused.
    std::string reply = post_to("/FILEPATH=" + old_token + ";/G4/fpa.cgi", "&command=<status/>");
    EXPECT_NE(reply.find(sentence), std::string::npos);
}

TEST_F(EngineProcess, DetachedEngineReturnsOnceListening) {
    // The launching process is expected to exit with 0 only once the detached engine listens, so
    // the token is read and used at once, without polling.
    pid_t parent = spawn({"-d"});
    int status = 0;
    ASSERT_EQ(::waitpid(parent, &status, 0), parent);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    token_ = read_token();
    EXPECT_NE(post("<status/>").find("<status "), std::string::npos);
    // Find the detached engine by its home to stop it.
    for (const auto& process : fs::directory_iterator("/proc")) {
        std::string environment = read_file(process.path() / "environ");
        std::string name = read_file(process.path() / "comm");
        // comm holds at most 15 characters plus a newline, and "FilePathSrv.exe" is exactly 15.
        // The NUL after the home path makes the variable's value match whole, so a home whose name
        // merely starts with this one does not match.
        if (name == "FilePathSrv.exe\n" &&
            environment.find("QUORVEX_HOME=" + home_.string() + '\0') != std::string::npos)
            pid_ = std::stoi(process.path().filename().string());
    }
    ASSERT_GT(pid_, 0);
    std::error_code error;
    ASSERT_TRUE(platform::process::ask_to_end(pid_, error)) << error.message();
    // kill with signal 0 only checks whether the pid still exists; it fails once the engine is
    // gone.
    EXPECT_TRUE(eventually([&] { return ::kill(pid_, 0) != 0; }));
    // Cleared so TearDown does not send signals to a pid that may already be reused.
    pid_ = -1;
}

// Hostile commands, paths and requests: each is refused with its result code (or the
// re-login page), the engine keeps serving, and nothing outside the pools changes.
TEST_F(EngineProcess, HostileInputIsRefusedAndTouchesNothing) {
    // A folder outside everything the engine may touch, whose content is checked untouched at the
    // end.
    fs::path outside = home_ / "outside";
    write_file(outside / "precious.txt", "precious");
    write_file(data_ / "plain.txt", "plain", 1000000000);
    // A folder the engine never made, so it lacks the pool's mark; it is offered below as a pool
    // root.
    fs::path foreign = home_ / "foreign";
    write_file(foreign / "mine.txt", "mine");
    // Special files in a protected folder are passed over, never opened blocking.
    ASSERT_EQ(::mkfifo((data_ / "fifo").c_str(), 0600), 0);
    // A bound Unix socket in the protected folder: like the fifo, it must be passed over rather
    // than opened or copied.
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (data_ / "sock").c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Two links: one spells the root folder another way, the other the local pool.
    fs::create_directory_symlink("/", home_ / "to-root");
    fs::create_directory_symlink(local_pool_, home_ / "to-pool");
    start_engine();
    protect(data_);
    // Waits for the first copy and an empty queue, so later cases cannot race the initial scan.
    ASSERT_TRUE(eventually([&] {
        return fs::exists(stored(local_pool_, data_ / "plain.txt")) && nothing_pending();
    }));
    std::string pool = local_pool_.string();
    std::string plain = stored(local_pool_, data_ / "plain.txt");
    // Each case command is built after start_engine, so the raw requests below carry the current
    // token_.
    auto local_pool_at = [](const fs::path& root) {
        return "<action name=\"Group1Local\" replicate.dst=\"" + root.string() + "\"/>";
    };
    auto restore_to = [&](const fs::path& destination) {
        return "<replicate vfs=\"copy\" src=\"" + plain + "\" dst=\"" + destination.string() +
               "\"/>";
    };
    // 5100 groups commands that cannot be parsed or are unknown, 5102 bad or missing values, and
    // 5103 paths refused as pool roots, restore targets or pool paths; raw requests expect the
    // re-login page instead.
    struct Case {
        std::string command;
        std::string result;  // an error result, or "relogin" for a raw request
        std::string raw_request = {};
    } cases[] = {
        {"<foo/>", "5100"},
        {"<status", "5100"},
        {"not an element", "5100"},
        {"<x\"<error y/>", "5100"},
        {"<rule meta.data=\"/x\"/>", "5102"},
        {"<metric/>", "5102"},
        {"<pause activate=\"2\"/>", "5102"},
        {"<thread-status command=\"abort\" priority=\"77\"/>", "5102"},
        {"<thread-status command=\"explode\"/>", "5102"},
        {"<passwordfile username=\"u\" password=\"p\"/>", "5102"},
        // Numbers out of range, negative where a rate or count is meant, not numbers.
        {"<ReplicationThread priority=\"5\" throttle.kbs=\"-1\"/>", "5102"},
        {"<ReplicationThread priority=\"5\" throttle.kbs=\"99999999999999999999\"/>", "5102"},
        {"<ReplicationThread priority=\"5\" throttle.kbs=\"2147483648\"/>", "5102"},
        {"<ReplicationThread priority=\"3\" throttle.kbs=\"1e3\"/>", "5102"},
        {"<retain name=\"local\" category1files=\"-5\"/>", "5102"},
        {"<rule name=\"Group1\" quota.limit=\"9223372036854775808\"/>", "5102"},
        {"<metric name=\"ServerPoolQuota\" curBytes=\"lots\"/>", "5102"},
        {"<config-set EncryptionMethod=\" 1\"/>", "5102"},
        // Protected items with "." or "..".
        {"<rule name=\"Group1\" meta.data=\"" + data_.string() + "|" + data_.string() + "/../outside\"/>", "5102"},
        {"<rule name=\"Group1\" meta.data=\"" + data_.string() + "/./x\"/>", "5102"},
        // Pools that would swallow the system, the user's data or the engine's state.
        {local_pool_at("/"), "5103"},
        {local_pool_at(home_ / "to-root"), "5103"},
        {local_pool_at(std::getenv("HOME") ? std::getenv("HOME") : "/root"), "5103"},
        {local_pool_at(home_ / "engine"), "5103"},
        {local_pool_at(home_), "5103"},
        {local_pool_at(data_ / "pool"), "5103"},
        {local_pool_at(foreign), "5103"},
        {local_pool_at(home_ / "x" / ".." / "y"), "5103"},
        {local_pool_at(remote_pool_ / "inner"), "5103"},
        {"<action name=\"Group1Remote\" replicate.dst=\"" + data_.string() + "/\"/>", "5103"},
        // Restores into a pool or the state, however spelled.
        {restore_to(local_pool_ / "x"), "5103"},
        {restore_to(home_ / "to-pool" / "x"), "5103"},
        {restore_to(home_ / "engine" / "x"), "5103"},
        {restore_to(home_ / "engine"), "5103"},
        {restore_to(home_ / "restored" / ".." / "engine"), "5103"},
        {restore_to("relative"), "5103"},
        // Pool paths that lead out of the pools.
        {"<dir directory=\"" + pool + "/../../outside\"/>", "5103"},
        {"<purge-file filename=\"" + (home_ / "to-pool").string() + "/x\"/>", "5103"},
        {"<purge-file filename=\"" + outside.string() + "/precious.txt\"/>", "5103"},
        {"<purge-file filename=\"" + pool + "\"/>", "5103"},
        // Requests without the token, or with another method, get the re-login page.
        {"", "relogin", "PUT /FILEPATH=" + token_ + ";/G4/fpa.cgi"},
        {"", "relogin", "DELETE /FILEPATH=" + token_ + ";/G4/fpa.cgi"},
        {"", "relogin", "OPTIONS /FILEPATH=" + token_ + ";/G4/fpa.cgi"},
        {"", "relogin", "BREW /FILEPATH=" + token_ + ";/G4/fpa.cgi"},
        {"", "relogin", "GET /FILEPATH=" + token_ + ";/G4/fpa.cgi"},
        {"", "relogin", "POST /FILEPATH=" + token_.substr(1) + "x;/G4/fpa.cgi"},
        {"", "relogin", "POST /fpa.cgi"},
    };
    for (const auto& c : cases) {
        if (!c.raw_request.empty()) {
            // The body "&command=<status/>   " is 9 + 9 + 3 = 21 bytes, matching Content-Length,
            // and "Connection: close" lets raw_exchange read until the engine hangs up.
            std::string reply = raw_exchange(c.raw_request + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                             "Content-Length: 21\r\n\r\n&command=<status/>   ");
            EXPECT_NE(reply.find("re-established"), std::string::npos) << c.raw_request << " -> " << reply;
            EXPECT_EQ(reply.find("<status "), std::string::npos) << c.raw_request;
            continue;
        }
        // Exactly one error element with a non-empty message is expected, so a reply holding a
        // partial result beside the error fails too.
        std::string reply = post(c.command);
        auto errors = elements(reply, "error");
        ASSERT_EQ(errors.size(), 1u) << c.command << " -> " << reply;
        EXPECT_EQ(attribute(errors[0], "result"), c.result) << c.command << " -> " << reply;
        EXPECT_NE(attribute(errors[0], "msg"), "") << c.command;
    }
    // The whole reply is compared once, fixing its exact form for an unknown command.
    EXPECT_EQ(post("<foo/>"), "<error result=\"5100\" msg=\"unknown command: foo\"/>");

    // Nothing refused took effect, nothing outside changed, and the engine still serves.
    std::string database = post("<get-database/>");
    EXPECT_NE(database.find("replicate.dst=\"" + pool + "\""), std::string::npos);
    EXPECT_NE(database.find("meta.data=\"" + data_.string() + "\""), std::string::npos);
    EXPECT_EQ(read_file(outside / "precious.txt"), "precious");
    EXPECT_EQ(read_file(foreign / "mine.txt"), "mine");
    // The pool mark was never written into the foreign folder, even though it was offered as a
    // pool.
    EXPECT_FALSE(fs::exists(foreign / ".fpsrv-pool"));
    EXPECT_FALSE(fs::exists(data_ / "pool"));
    EXPECT_FALSE(fs::exists(home_ / "restored"));
    EXPECT_FALSE(fs::exists(local_pool_ / "x"));
    EXPECT_FALSE(fs::exists(stored(local_pool_, data_ / "fifo")));
    EXPECT_FALSE(fs::exists(stored(local_pool_, data_ / "sock")));
    EXPECT_TRUE(nothing_pending());
    // The state and the pools are the user's alone.
    for (const fs::path& folder : {home_ / "engine", local_pool_, remote_pool_})
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all)
            << folder;
    ::close(listener);
}

// Checks the default configuration, the order of its lists, then a set of changes that must come
// back from get-database before a restart and again after one.
TEST_F(EngineProcess, ConfigurationRoundTripsThroughGetDatabase) {
    start_engine();
    std::string database = post("<get-database/>");
    // ReplicationThread entries carry no name, so the lookup also matches on priority, as in
    // find(database, "ReplicationThread", "5").
    auto find = [](const std::string& reply, const std::string& tag, const std::string& name) {
        for (const auto& e : elements(reply, tag))
            if (attribute(e, "name") == name || attribute(e, "priority") == name) return e;
        return std::string();
    };
    // The default configuration.
    EXPECT_EQ(attribute(find(database, "rule", "Group1"), "meta.data"), "");
    EXPECT_NE(find(database, "rule", "Group0"), "");
    EXPECT_NE(find(database, "rule", "ChangeJournal"), "");
    EXPECT_EQ(attribute(find(database, "action", "Group1Local"), "replicate.dst"),
              local_pool_.string());
    EXPECT_EQ(attribute(find(database, "action", "Group1Remote"), "replicate.dst"),
              remote_pool_.string());
    EXPECT_EQ(attribute(find(database, "action", "Group1Remote"), "enabled"), "0");
    for (auto metric : {"LocalPoolMetric", "ServerPoolQuota", "ServerPool", "ServerPoolActive"})
        EXPECT_NE(find(database, "metric", metric), "") << metric;
    EXPECT_NE(find(database, "retain", "remote"), "");
    EXPECT_EQ(elements(database, "config-set").size(), 1u);
    EXPECT_EQ(elements(database, "quicksets").size(), 1u);
    // The lists come in the order the agent reads them.
    std::vector<std::string> order = {
        "<config-set ", "<action ",    "<action-chain ",      "<retain ", "<rule ",
        "<rule-chain ", "<rule-bind ", "<ReplicationThread ", "<metric ", "<quicksets "};
    // Each list's first element must come before the first element of the next kind.
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(database.find(order[i - 1]), database.find(order[i])) << order[i];

    // The folder list holds all three characters post escapes, spaces and the '|' between folders,
    // so both the encoding and the stored value are exercised.
    std::string folders = data_.string() + "|/srv/a & b #1 100%";
    for (std::string command :
         {"<rule name=\"Group1\" meta.data=\"" + folders + "\"/>",
          std::string("<rule name=\"Group0\" meta.data=\"*.tmp\"/>"),
          std::string("<action name=\"ChangeJournal\" enabled=\"1\"/>"),
          std::string("<rule-bind name=\"ChangeJournal\" action=\"\"/>"),
          std::string("<retain name=\"remote\" category1duration=\"9999d\" category1files=\"3\" "
                      "category1gap=\"1\"/>"),
          std::string("<config-set EncryptionMethod=\"2\"/>"),
          std::string("<config-set sysprotect-remote-schedule=\"daily\" "
                      "sysprotect-target1=\"fileserver\"/>"),
          std::string("<ReplicationThread priority=\"5\" throttle.kbs=\"0\"/>"),
          std::string("<tray-config disable-launch=\"1\" hide-menu=\"1\" hide-icon=\"1\"/>"),
          std::string("<rule name=\"New\" meta.data=\"x\"/>")})
        EXPECT_EQ(post(command), "") << command;
    // 2147483648 is one past the largest 32-bit signed value, so a value narrowed to int would
    // come back different.
    EXPECT_EQ(
        attribute(post("<metric name=\"ServerPoolQuota\" curBytes=\"2147483648\"/>"), "curBytes"),
        "2147483648");

    // Two rounds: the checks run once before any restart and once after the first restart.
    for (int restart = 0; restart < 2; ++restart) {
        database = post("<get-database/>");
        auto group1 = find(database, "rule", "Group1");
        EXPECT_EQ(attribute(group1, "meta.data"), folders);
        // Attributes not sent keep their values.
        EXPECT_EQ(attribute(group1, "quota.name"), "LocalPoolMetric");
        EXPECT_EQ(attribute(find(database, "rule", "Group0"), "meta.data"), "*.tmp");
        EXPECT_EQ(attribute(find(database, "action", "ChangeJournal"), "enabled"), "1");
        EXPECT_EQ(attribute(find(database, "rule-bind", "ChangeJournal"), "action"), "");
        EXPECT_EQ(attribute(find(database, "retain", "remote"), "category1files"), "3");
        auto config = elements(database, "config-set").at(0);
        EXPECT_EQ(attribute(config, "EncryptionMethod"), "2");
        EXPECT_EQ(attribute(config, "sysprotect-remote-schedule"), "daily");
        EXPECT_EQ(attribute(config, "isDatabaseConfigured"), "1");
        EXPECT_EQ(attribute(find(database, "ReplicationThread", "5"), "throttle.kbs"), "0");
        EXPECT_EQ(attribute(find(database, "metric", "ServerPoolQuota"), "curBytes"), "2147483648");
        EXPECT_EQ(attribute(find(database, "rule", "New"), "meta.data"), "x");
        // "name" comes first so that a key search does not land on quota.name.
        EXPECT_EQ(group1.rfind("<rule name=", 0), 0u);
        EXPECT_EQ(attribute(post("<metric name=\"ServerPoolQuota\"/>"), "curBytes"), "2147483648");
        stop_engine();
        start_engine();
    }
}

// Protects a folder with a Group0 exclusion, then checks copies, versions, the listing, pool
// space, the replication log, tailfile and thread status.
TEST_F(EngineProcess, ProtectsFilesAndKeepsVersions) {
    write_file(data_ / "a.doc", "version one", 1000000000);
    write_file(data_ / "sub" / "b.doc", "bee", 1000000100);
    write_file(data_ / "skip.tmp", "temporary", 1000000100);
    start_engine();
    // The exclusion is set before protecting, so skip.tmp is never copied, not even by the first
    // scan.
    ASSERT_EQ(post("<rule name=\"Group0\" meta.data=\"*.tmp\"/>"), "");
    protect(data_);
    fs::path a = stored(local_pool_, data_ / "a.doc");
    ASSERT_TRUE(eventually([&] { return read_file(a) == "version one"; }));
    EXPECT_TRUE(
        eventually([&] { return read_file(stored(local_pool_, data_ / "sub/b.doc")) == "bee"; }));
    EXPECT_TRUE(eventually([&] { return nothing_pending(); }));
    EXPECT_FALSE(fs::exists(stored(local_pool_, data_ / "skip.tmp")));

    // A change keeps the previous copy under name-FP<its mtime>.
    write_file(data_ / "a.doc", "version two", 1000000500);
    ASSERT_TRUE(eventually([&] { return read_file(a) == "version two"; }));
    // The version's name carries the mtime the replaced copy had, 1000000000.
    EXPECT_EQ(read_file(a.string() + "-FP1000000000"), "version one");
    // A new file in a new folder is found through the watch on its parent.
    write_file(data_ / "new" / "deep" / "c.doc", "sea");
    EXPECT_TRUE(eventually(
        [&] { return read_file(stored(local_pool_, data_ / "new/deep/c.doc")) == "sea"; }));

    std::string listing = post("<dir directory=\"" + stored(local_pool_, data_) + "\"/>");
    // The listing is sorted by name and shows folders beside files.
    EXPECT_EQ(listed_names(listing),
              (std::vector<std::string>{"a.doc", "a.doc-FP1000000000", "new", "sub"}));
    for (const auto& file : elements(listing, "file")) {
        std::string name = attribute(file, "filename");
        EXPECT_EQ(attribute(file, "kind"), name == "new" || name == "sub" ? "dir" : "file") << name;
        if (name == "a.doc-FP1000000000") {
            EXPECT_EQ(attribute(file, "mtime"), "1000000000");
            // "version one" is 11 bytes long.
            EXPECT_EQ(attribute(file, "size"), "11");
        }
        EXPECT_NE(attribute(file, "owner"), "");
        EXPECT_NE(attribute(file, "date"), "");
    }
    // Space figures come from the pools.
    EXPECT_TRUE(eventually(
        [&] { return attribute(post("<metric name=\"LocalPoolMetric\"/>"), "curBytes") == "28"; }));
    // The log has one line per copy, local copies with priority 5.
    std::string log = read_file(home_ / "engine" / "replication.log");
    auto copies = elements(log, "replication-status");
    // At least four copies: a.doc twice, b.doc and c.doc.
    ASSERT_GE(copies.size(), 4u);
    EXPECT_TRUE(has_shape(attribute(copies[0], "when"), "####-##-## ##:##:##"));
    EXPECT_EQ(attribute(copies[0], "priority"), "5");
    EXPECT_EQ(attribute(copies[0], "action"), "Copy");
    EXPECT_EQ(attribute(copies[0], "lastStatus"), "SUCCESS");
    // tailfile hands out the newest first.
    auto tail = elements(post("<tailfile path=\"\"/>"), "replication-status");
    ASSERT_EQ(tail.size(), copies.size());
    // Newest first means the first tailfile entry equals the last line of the log.
    EXPECT_EQ(tail.front(), copies.back());

    auto threads = elements(post("<thread-status/>"), "thread-status");
    std::vector<std::string> names;
    for (const auto& t : threads) names.push_back(attribute(t, "name"));
    EXPECT_EQ(names, (std::vector<std::string>{"Local", "Remote", "Restore", "Scanner", "Scheduled",
                                               "Purge"}));
    // Three files are protected: a.doc, b.doc and c.doc; skip.tmp is excluded.
    EXPECT_EQ(attribute(threads[0], "nprotected"), "3");
    EXPECT_EQ(attribute(threads[0], "npending"), "0");
    EXPECT_EQ(attribute(threads[0], "percent"), "100");
}

// Keeping two versions: four changes with mtimes 1000000001 to 1000000004 make versions named
// after 1000000000 through 1000000003, and only the newest two, 1000000003 and 1000000002, remain
// beside the current copy.
TEST_F(EngineProcess, RetainLimitsTheVersionsKept) {
    write_file(data_ / "r.txt", "0", 1000000000);
    start_engine();
    ASSERT_EQ(post("<retain name=\"local\" category1files=\"2\"/>"), "");
    protect(data_);
    fs::path r = stored(local_pool_, data_ / "r.txt");
    for (int i = 1; i <= 4; ++i) {
        write_file(data_ / "r.txt", std::to_string(i), 1000000000 + i);
        // Each change waits for its copy, so every write produces its own version rather than
        // being merged with the next.
        ASSERT_TRUE(eventually([&] { return read_file(r) == std::to_string(i); }));
    }
    ASSERT_TRUE(eventually([&] { return nothing_pending(); }));
    EXPECT_EQ(listed_names(post("<dir directory=\"" + stored(local_pool_, data_) + "\"/>")),
              (std::vector<std::string>{"r.txt", "r.txt-FP1000000003", "r.txt-FP1000000002"}));
}

// Covers remote copies, deletion records, pool space figures and pausing remote work.
TEST_F(EngineProcess, RemoteCopiesPauseAndDeletionRecords) {
    write_file(data_ / "keep.doc", "kept", 1000000000);
    write_file(data_ / "gone.doc", "old", 1000000000);
    start_engine();
    enable_remote();
    protect(data_);
    fs::path gone = stored(remote_pool_, data_ / "gone.doc");
    ASSERT_TRUE(eventually([&] { return read_file(gone) == "old"; }));
    write_file(data_ / "gone.doc", "newer", 1000000200);
    ASSERT_TRUE(eventually([&] { return read_file(gone) == "newer"; }));

    // The client file is deleted: its remote copy becomes a version and a record of the deletion
    // is written.
    fs::remove(data_ / "gone.doc");
    ASSERT_TRUE(eventually([&] { return !fs::exists(gone); }));
    ASSERT_TRUE(eventually([&] { return nothing_pending(); }));
    auto names = listed_names(post("<dir directory=\"" + stored(remote_pool_, data_) + "\"/>"));
    // Expected order: the deletion record, the two versions from newest to oldest, then keep.doc.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_TRUE(has_shape(names[0], "gone.doc-FP*deleted")) << names[0];
    EXPECT_EQ(names[1], "gone.doc-FP1000000200");
    EXPECT_EQ(names[2], "gone.doc-FP1000000000");
    EXPECT_EQ(names[3], "keep.doc");
    // names[0] starts with "gone.doc", 8 characters, so substr(8) is the record's "-FP…deleted"
    // suffix; added to the stored copy's path it gives the record's own path, which must be empty.
    EXPECT_EQ(fs::file_size(gone.string().substr(0, gone.string().size()) + names[0].substr(8)),
              0u);
    // Locally the last copy becomes a version; deletion records are remote only.
    EXPECT_EQ(
        listed_names(post("<dir directory=\"" + stored(local_pool_, data_) + "\"/>")),
        (std::vector<std::string>{"gone.doc-FP1000000200", "gone.doc-FP1000000000", "keep.doc"}));
    bool logged_unlink = false;
    for (const auto& e :
         elements(read_file(home_ / "engine/replication.log"), "replication-status"))
        if (attribute(e, "action") == "Unlink" &&
            attribute(e, "dst").find("deleted") != std::string::npos)
            logged_unlink = attribute(e, "priority") == "10";
    EXPECT_TRUE(logged_unlink);
    // Only keep.doc's 4 bytes are current; with the versions "newer" (5) and "old" (3) the remote
    // pool holds 12 bytes in all, the empty record adding nothing.
    EXPECT_EQ(attribute(post("<metric name=\"ServerPoolActive\"/>"), "curBytes"), "4");
    EXPECT_EQ(attribute(post("<metric name=\"ServerPool\"/>"), "curBytes"), "12");

    // Paused remote replication holds new work until it is resumed.
    ASSERT_EQ(post("<pause activate=\"1\"/>"), "");
    EXPECT_EQ(attribute(post("<status/>"), "RemoteStatus"), "Paused");
    write_file(data_ / "later.doc", "later");
    // The local copy is made while paused, so only the remote half is held back.
    ASSERT_TRUE(eventually([&] { return fs::exists(stored(local_pool_, data_ / "later.doc")); }));
    EXPECT_TRUE(eventually([&] { return attribute(post("<status/>"), "RemotePending") == "1"; }));
    EXPECT_FALSE(fs::exists(stored(remote_pool_, data_ / "later.doc")));
    ASSERT_EQ(post("<pause activate=\"0\"/>"), "");
    EXPECT_TRUE(eventually(
        [&] { return read_file(stored(remote_pool_, data_ / "later.doc")) == "later"; }));
}

// Restores single files, an older version and a whole folder, comparing bytes, then checks a
// missing source.
TEST_F(EngineProcess, ReplicateRestoresByteIdenticalContent) {
    // 5 << 20 bytes is 5 MiB of reproducible content from seed 7.
    std::string big = random_bytes(5 << 20, 7);
    write_file(data_ / "big.bin", big, 1000000000);
    write_file(data_ / "tree" / "x.txt", "x1", 1000000000);
    write_file(data_ / "tree" / "y" / "z.txt", "z1", 1000000000);
    start_engine();
    protect(data_);
    ASSERT_TRUE(
        eventually([&] { return read_file(stored(local_pool_, data_ / "tree/x.txt")) == "x1"; }));
    write_file(data_ / "tree" / "x.txt", "x2", 1000000300);
    // Waits until every copy is in place and x.txt has a version, so each restore source below
    // exists.
    ASSERT_TRUE(eventually([&] {
        return read_file(stored(local_pool_, data_ / "big.bin")) == big &&
               read_file(stored(local_pool_, data_ / "tree/x.txt")) == "x2" &&
               fs::exists(stored(local_pool_, data_ / "tree/y/z.txt"));
    }));
    fs::path restore = home_ / "restore";
    struct Case {
        std::string src;
        fs::path dst;
        std::string content;
    } cases[] = {
        {stored(local_pool_, data_ / "big.bin"), restore / "big.bin", big},
        {stored(local_pool_, data_ / "tree/x.txt") + "-FP1000000000", restore / "old-x.txt", "x1"},
        {stored(local_pool_, data_ / "tree/x.txt"), restore / "new" / "x.txt", "x2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(post("<replicate vfs=\"copy\" src=\"" + c.src + "\" dst=\"" + c.dst.string() +
                       "\" priority=\"9\"/>"),
                  "");
        EXPECT_EQ(read_file(c.dst), c.content) << c.src;
    }
    struct stat info {};
    ::stat((restore / "big.bin").c_str(), &info);
    // The restored file keeps the copy's modification time, not the time of restoring.
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);

    // A folder restores its current copies, not its versions.
    EXPECT_EQ(post("<replicate vfs=\"copy\" src=\"" + stored(local_pool_, data_ / "tree") +
                   "/\" dst=\"" + (restore / "tree").string() + "\" priority=\"9\"/>"),
              "");
    EXPECT_EQ(read_file(restore / "tree/x.txt"), "x2");
    EXPECT_EQ(read_file(restore / "tree/y/z.txt"), "z1");
    // The folder restore copies current copies only; versions beside them stay in the pool.
    EXPECT_FALSE(fs::exists(restore / "tree/x.txt-FP1000000000"));

    auto missing =
        elements(post("<replicate vfs=\"copy\" src=\"" + stored(local_pool_, data_ / "nothing") +
                      "\" dst=\"" + (restore / "n").string() + "\"/>"),
                 "error");
    ASSERT_EQ(missing.size(), 1u);
    // A source missing from the pool is refused with 5104.
    EXPECT_EQ(attribute(missing[0], "result"), "5104");
}

// Each purge removes exactly the named version, current copy or folder from the remote pool, and
// the local pool keeps everything.
TEST_F(EngineProcess, PurgeRemovesExactlyWhatItNames) {
    write_file(data_ / "a.doc", "a1", 1000000000);
    write_file(data_ / "aa.doc", "aa", 1000000000);
    write_file(data_ / "b.doc", "b1", 1000000000);
    write_file(data_ / "dir" / "c.doc", "c", 1000000000);
    start_engine();
    enable_remote();
    protect(data_);
    for (std::string content : {"b1", "b2", "b3"}) {
        // b2 and b3 get distinct mtimes, so the versions are named FP1000000000 (b1) and
        // FP1000000100 (b2).
        if (content != "b1")
            write_file(data_ / "b.doc", content, content == "b2" ? 1000000100 : 1000000200);
        ASSERT_TRUE(eventually(
            [&] { return read_file(stored(remote_pool_, data_ / "b.doc")) == content; }));
    }
    ASSERT_TRUE(eventually([&] {
        return read_file(stored(remote_pool_, data_ / "b.doc")) == "b3" &&
               fs::exists(stored(remote_pool_, data_ / "dir/c.doc")) &&
               fs::exists(stored(remote_pool_, data_ / "a.doc")) &&
               fs::exists(stored(remote_pool_, data_ / "aa.doc"));
    }));
    ASSERT_TRUE(eventually([&] { return nothing_pending(); }));
    // Stop protecting so that the purged copies are not made again.
    protect(home_ / "nothing");
    std::string folder = stored(remote_pool_, data_);
    auto names = [&] { return listed_names(post("<dir directory=\"" + folder + "\"/>")); };
    ASSERT_EQ(names(), (std::vector<std::string>{"a.doc", "aa.doc", "b.doc", "b.doc-FP1000000100",
                                                 "b.doc-FP1000000000", "dir"}));

    EXPECT_EQ(post("<purge-file filename=\"" + folder + "/b.doc-FP1000000100\"/>"), "");
    EXPECT_EQ(names(),
              (std::vector<std::string>{"a.doc", "aa.doc", "b.doc", "b.doc-FP1000000000", "dir"}));
    EXPECT_EQ(post("<purge-file filename=\"" + folder + "/a.doc\"/>"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"aa.doc", "b.doc", "b.doc-FP1000000000", "dir"}));
    // A current copy goes alone: the agent purges each version by its own name.
    EXPECT_EQ(post("<purge-file filename=\"" + folder + "/b.doc\"/>"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"aa.doc", "b.doc-FP1000000000", "dir"}));
    EXPECT_EQ(post("<purge-file filename=\"" + folder + "/b.doc-FP1000000000\"/>"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"aa.doc", "dir"}));
    // The trailing slash names the folder, which goes with everything in it.
    EXPECT_EQ(post("<purge-file filename=\"" + folder + "/dir/\"/>"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"aa.doc"}));
    // The local pool was not touched.
    EXPECT_TRUE(fs::exists(stored(local_pool_, data_ / "a.doc")));
    EXPECT_TRUE(fs::exists(stored(local_pool_, data_ / "dir/c.doc")));
    bool logged = false;
    for (const auto& e :
         elements(read_file(home_ / "engine/replication.log"), "replication-status"))
        if (attribute(e, "action") == "Unlink" && attribute(e, "dst") == folder + "/a.doc")
            logged = attribute(e, "priority") == "10" && attribute(e, "size") == "2";
    EXPECT_TRUE(logged);
}

// Paths outside the local pool, or leading out of it, are refused with 5103 by purge-file, dir and
// replicate, and a restore may not write into the pool.
TEST_F(EngineProcess, PathsOutsideThePoolsAreRefused) {
    fs::path outside = home_ / "outside";
    write_file(outside / "precious.txt", "precious");
    fs::create_directories(local_pool_);
    start_engine();
    // The link is made inside the pool after the engine started, so it leads out of the pool from
    // a path that starts inside it.
    fs::create_directory_symlink(outside, local_pool_ / "link");
    std::string pool = local_pool_.string();
    std::vector<std::string> refused_paths = {
        outside.string(),
        outside.string() + "/precious.txt",
        pool + "/../../outside/precious.txt",
        pool + "/./link/precious.txt",
        pool + "/link/precious.txt",
        pool + "x/precious.txt",
        "relative/path",
        "",
        pool,
    };
    for (const auto& path : refused_paths) {
        for (std::string command :
             {"<purge-file filename=\"" + path + "\"/>", "<dir directory=\"" + path + "\"/>",
              "<replicate vfs=\"copy\" src=\"" + path + "\" dst=\"" +
                  (home_ / "restored").string() + "\"/>"}) {
            // The pool root itself is only checked with purge-file; the other two commands are
            // skipped for it.
            if (path == pool && command.rfind("<purge-file", 0) != 0) continue;
            auto errors = elements(post(command), "error");
            ASSERT_EQ(errors.size(), 1u) << command;
            EXPECT_EQ(attribute(errors[0], "result"), "5103") << command;
        }
    }
    // Restores may not write into a pool either.
    write_file(data_ / "f.txt", "f");
    protect(data_);
    ASSERT_TRUE(eventually([&] { return fs::exists(stored(local_pool_, data_ / "f.txt")); }));
    auto errors =
        elements(post("<replicate vfs=\"copy\" src=\"" + stored(local_pool_, data_ / "f.txt") +
                      "\" dst=\"" + pool + "/x\"/>"),
                 "error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(read_file(outside / "precious.txt"), "precious");
    EXPECT_FALSE(fs::exists(home_ / "restored"));
    EXPECT_FALSE(fs::exists(local_pool_ / "x"));
}

// A copy interrupted by SIGKILL leaves at most a temporary file and never a partial copy under the
// final name; the next start completes the copy and removes the temporary.
TEST_F(EngineProcess, KillDuringLargeCopyLeavesNoDamagedCopy) {
    // 24 MiB, large enough that the throttled copy is still running once 4 MiB have been written.
    std::string big = random_bytes(24 << 20, 11);
    write_file(data_ / "big.bin", big, 1000000000);
    start_engine();
    // Slow the local copy down so that the kill lands in the middle of it.
    ASSERT_EQ(post("<ReplicationThread priority=\"5\" throttle.kbs=\"4096\"/>"), "");
    protect(data_);
    fs::path folder = stored(local_pool_, data_);
    auto temporaries = [&] {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (is_temporary_name(entry.path().filename().string())) found.push_back(entry.path());
        return found;
    };
    ASSERT_TRUE(eventually([&] {
        auto found = temporaries();
        // The kill waits until the temporary holds at least 4 MiB, so it lands in the middle of
        // the copy.
        return !found.empty() && fs::file_size(found[0]) >= (4u << 20);
    }));
    kill_engine();
    fs::path copy = stored(local_pool_, data_ / "big.bin");
    EXPECT_FALSE(fs::exists(copy));
    // Exactly one temporary is left: the interrupted copy's.
    EXPECT_EQ(temporaries().size(), 1u);

    start_engine();
    // An empty throttle value lifts the limit, so the copy can finish within the wait.
    ASSERT_EQ(post("<ReplicationThread priority=\"5\" throttle.kbs=\"\"/>"), "");
    ASSERT_TRUE(eventually([&] { return fs::exists(copy); }, 60s));
    EXPECT_TRUE(read_file(copy) == big);
    EXPECT_TRUE(temporaries().empty());
}

// A restore cut off by SIGKILL leaves no final file, and the next start removes the leftover
// temporary while other files in the target folder stay.
TEST_F(EngineProcess, KillDuringRestoreLeavesNothingAfterTheNextStart) {
    std::string big = random_bytes(48 << 20, 13);
    write_file(data_ / "big.bin", big, 1000000000);
    start_engine();
    protect(data_);
    fs::path copy = stored(local_pool_, data_ / "big.bin");
    ASSERT_TRUE(eventually([&] { return fs::exists(copy) && nothing_pending(); }, 60s));
    fs::path restore = home_ / "restore";
    fs::create_directories(restore);
    write_file(restore / "unrelated.txt", "the user's");
    auto temporaries = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(restore))
            if (is_temporary_name(entry.path().filename().string())) found.push_back(entry.path());
        return found;
    };
    // The restore blocks until it is done, so it runs on its own thread; killing the engine makes
    // its post return, so the join below does not hang.
    std::thread restoring([&] {
        post("<replicate vfs=\"copy\" src=\"" + copy.string() + "\" dst=\"" +
             (restore / "big.bin").string() + "\" priority=\"9\"/>");
    });
    // caught is asserted only after the kill and join, so the engine and the thread are both ended
    // whatever the outcome.
    bool caught = eventually([&] { return !temporaries().empty(); }, 30s);
    kill_engine();
    restoring.join();
    ASSERT_TRUE(caught) << "the restore ended before it could be interrupted";
    EXPECT_FALSE(fs::exists(restore / "big.bin"));

    start_engine();
    EXPECT_TRUE(temporaries().empty());
    EXPECT_EQ(read_file(restore / "unrelated.txt"), "the user's");
    EXPECT_EQ(post("<replicate vfs=\"copy\" src=\"" + copy.string() + "\" dst=\"" +
                   (restore / "big.bin").string() + "\" priority=\"9\"/>"),
              "");
    EXPECT_TRUE(read_file(restore / "big.bin") == big);
}

// A pool named through a symbolic link, inside a folder protected later, is known by
// what it is, not by how it is spelled: rescans never copy the pool into itself.
TEST_F(EngineProcess, APoolThroughASymbolicLinkDoesNotGrowOnRescans) {
    fs::path real_pool = home_ / "disk" / "pool";
    fs::create_directories(real_pool);
    fs::create_directory_symlink(real_pool, home_ / "pool-link");
    write_file(home_ / "disk" / "doc.txt", "doc", 1000000000);
    start_engine();
    ASSERT_EQ(post("<action name=\"Group1Local\" replicate.dst=\"" +
                   (home_ / "pool-link").string() + "\"/>"),
              "");
    // The real folder behind the link got the pool's owner-only permissions, so the link was
    // followed.
    EXPECT_EQ(fs::status(real_pool).permissions() & fs::perms::all, fs::perms::owner_all);
    protect(home_ / "disk");
    ASSERT_TRUE(eventually([&] {
        return read_file(stored(home_ / "pool-link", home_ / "disk/doc.txt")) == "doc" &&
               nothing_pending();
    }));
    auto files_in_pool = [&] {
        std::size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(real_pool)) count += entry.is_regular_file();
        return count;
    };
    std::size_t before = files_in_pool();
    // Each synchronize with wait="1" returns after a full rescan, so three rounds would have
    // copied the pool into itself if it were taken for ordinary data.
    for (int rescan = 0; rescan < 3; ++rescan) ASSERT_EQ(post("<synchronize wait=\"1\"/>"), "");
    EXPECT_EQ(files_in_pool(), before);
    EXPECT_FALSE(fs::exists(stored(home_ / "pool-link", real_pool)));
    // Only doc.txt counts as protected, nothing from the pool inside the folder.
    EXPECT_EQ(attribute(post("<status/>"), "LocalProtected"), "1");
}

// When a version cannot be named, the old copy stays, the failure is logged with its
// reason and the file stays pending.
TEST_F(EngineProcess, ACopyThatCannotBeCommittedKeepsThePreviousCopyAndStaysPending) {
    // A version name is always found now (long names take a short form, a taken name a
    // free second), so the pool folder itself refuses the commit: the engine runs
    // without the power to write where the permissions forbid it.
    const std::string name = "a.doc";
    write_file(data_ / name, "first", 1000000000);
    start_engine_without_dac_override();
    protect(data_);
    fs::path copy = stored(local_pool_, data_ / name);
    ASSERT_TRUE(eventually([&] { return read_file(copy) == "first" && nothing_pending(); }));
    // Write permission on the pool folder is taken away, 0500, so the commit of the next copy is
    // refused.
    fs::permissions(copy.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    write_file(data_ / name, "second", 1000000100);
    ASSERT_TRUE(eventually([&] {
        return read_file(home_ / "engine/replication.log").find("FAILED") != std::string::npos;
    }));
    EXPECT_EQ(read_file(copy), "first");
    EXPECT_EQ(attribute(post("<status/>"), "LocalPending"), "1");
    // A later rescan does not log the same failure again.
    ASSERT_EQ(post("<synchronize/>"), "");
    ASSERT_TRUE(eventually([&] { return attribute(post("<status/>"), "LocalPending") == "1"; }));
    auto log = elements(read_file(home_ / "engine/replication.log"), "replication-status");
    std::size_t failures = 0;
    for (const auto& entry : log) failures += attribute(entry, "lastStatus") == "FAILED";
    EXPECT_EQ(failures, 1u);
    // Once the folder takes writes again, the file is protected and nothing is pending.
    fs::permissions(copy.parent_path(), fs::perms::owner_all);
    ASSERT_EQ(post("<synchronize/>"), "");
    EXPECT_TRUE(eventually([&] { return read_file(copy) == "second" && nothing_pending(); }));
    EXPECT_EQ(read_file(copy.string() + "-FP1000000000"), "first");
}

// A throttle of 0 holds local copies as Paused; abort empties the local queue. synchronize with a
// list copies only the listed file, and a full synchronize copies the rest.
TEST_F(EngineProcess, QueuesAbortAndPauseThrottle) {
    write_file(data_ / "one.txt", "1");
    write_file(data_ / "two.txt", "2");
    start_engine();
    ASSERT_EQ(post("<ReplicationThread priority=\"5\" throttle.kbs=\"0\"/>"), "");
    protect(data_);
    // Both files waiting and the scan that found them over.
    ASSERT_TRUE(eventually([&] {
        auto threads = elements(post("<thread-status/>"), "thread-status");
        // The thread entries come as Local, Remote, Restore, Scanner, Scheduled, Purge, so index 0
        // is Local and 3 the scanner.
        return attribute(threads[0], "npending") == "2" && attribute(threads[3], "npending") == "0";
    }));
    EXPECT_EQ(attribute(elements(post("<thread-status/>"), "thread-status")[0], "status"),
              "Paused");
    // Aborting priority 5 clears the local queue, so LocalPending drops to 0 without anything
    // copied.
    EXPECT_EQ(post("<thread-status command=\"abort\" priority=\"5\"/>"), "");
    EXPECT_EQ(attribute(post("<status/>"), "LocalPending"), "0");
    ASSERT_EQ(post("<ReplicationThread priority=\"5\" throttle.kbs=\"\"/>"), "");
    // wait="1" returns only once the listed file is done, so the checks after it need no polling.
    EXPECT_EQ(post("<synchronize list=\"" + (data_ / "one.txt").string() + "\" wait=\"1\"/>"), "");
    EXPECT_TRUE(fs::exists(stored(local_pool_, data_ / "one.txt")));
    EXPECT_FALSE(fs::exists(stored(local_pool_, data_ / "two.txt")));
    EXPECT_EQ(post("<synchronize wait=\"1\"/>"), "");
    EXPECT_TRUE(fs::exists(stored(local_pool_, data_ / "two.txt")));
}

// Prompts come from the encryption setting and a remote server target, and answers clear them. The
// reply echoes the username but never the password, a password file is written owner-only, and a
// folder target is tested as writable.
TEST_F(EngineProcess, CredentialsPromptsAndTarget) {
    start_engine();
    EXPECT_TRUE(elements(post("<response/>"), "prompt").empty());
    ASSERT_EQ(post("<config-set EncryptionMethod=\"1\"/>"), "");
    auto prompts = elements(post("<response/>"), "prompt");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(attribute(prompts[0], "msg").find("encrypt"), std::string::npos);
    EXPECT_EQ(post("<response password=\"pass phrase\"/>"), "");
    EXPECT_TRUE(elements(post("<response/>"), "prompt").empty());

    ASSERT_EQ(post("<action name=\"Group1Remote\" enabled=\"1\" "
                   "replicate.dst=\"http://backup.example/\"/>"),
              "");
    prompts = elements(post("<response/>"), "prompt");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(attribute(prompts[0], "msg").find("server"), std::string::npos);
    EXPECT_EQ(post("<response username=\"ann\" password=\"secret\"/>"), "");
    std::string reply = post("<response/>");
    EXPECT_TRUE(elements(reply, "prompt").empty());
    EXPECT_EQ(attribute(reply, "username"), "ann");
    EXPECT_EQ(reply.find("secret"), std::string::npos);
    // An unreachable server target answers test-target with 5110.
    EXPECT_EQ(attribute(elements(post("<test-target/>"), "error").at(0), "result"), "5110");

    EXPECT_EQ(post("<passwordfile username=\"u\" password=\"p&w\" idstr=\"host\"/>"), "");
    struct stat info {};
    ASSERT_EQ(::stat((home_ / "engine/passwordfile").c_str(), &info), 0);
    // Read and write for the owner only, 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // "p&w" went out with '&' escaped as "%26" and is stored decoded.
    EXPECT_NE(read_file(home_ / "engine/passwordfile").find("p&w"), std::string::npos);

    fs::path target = home_ / "remote-target";
    ASSERT_EQ(post("<action name=\"Group1Remote\" replicate.dst=\"" + target.string() + "\"/>"),
              "");
    EXPECT_EQ(attribute(post("<test-target/>"), "target"), target.string());
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_exec);
    // The unwritable case is only checked when access() confirms the folder cannot be written.
    if (::access(target.c_str(), W_OK) != 0) {  // root writes anyway
        EXPECT_EQ(elements(post("<test-target/>"), "error").size(), 1u);
    }
    fs::permissions(target, fs::perms::owner_all);
}

// A throttle of 0 keeps the local file pending, so a synchronize with wait="1" cannot finish;
// SIGTERM must still end the engine within 15 seconds and answer the waiting request with an empty
// body.
TEST_F(EngineProcess, SigtermEndsTheEngineWhileACommandWaits) {
    write_file(data_ / "held.txt", "held");
    start_engine();
    ASSERT_EQ(post("<ReplicationThread priority=\"5\" throttle.kbs=\"0\"/>"), "");
    protect(data_);
    std::string reply = "<not answered>";
    std::thread waiting([&] { reply = post("<synchronize wait=\"1\"/>"); });
    ASSERT_TRUE(eventually([&] { return attribute(post("<status/>"), "LocalPending") != "0"; }));
    // Nothing shows that the waiting request has reached the engine; give it a moment.
    std::this_thread::sleep_for(300ms);
    auto started = std::chrono::steady_clock::now();
    stop_engine();
    // The join follows the stop, so the waiting post has returned before its reply is checked.
    waiting.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_EQ(reply, "");
}

// A second SQLite connection holds the catalogue's write lock while the engine is asked to change
// a rule.
TEST_F(EngineProcess, LockedCatalogueAnswersBusy) {
    start_engine();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((home_ / "engine/configuration.db").c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, so the engine's write is blocked while reads
    // still go through.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto errors = elements(post("<rule name=\"Group1\" meta.data=\"/x\"/>"), "error");
    ASSERT_EQ(errors.size(), 1u);
    // A blocked write is answered with 5101 rather than being made to wait.
    EXPECT_EQ(attribute(errors[0], "result"), "5101") << errors[0];
    // The three default rules, Group0, Group1 and ChangeJournal, can still be read while the lock
    // is held.
    EXPECT_EQ(elements(post("<get-database/>"), "rule").size(), 3u);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // After COMMIT and close, the same change goes through.
    EXPECT_EQ(post("<rule name=\"Group1\" meta.data=\"/x\"/>"), "");
}

// A scheduled list copies nothing while disabled, copies at once when enabled, and is not watched
// between runs; a full synchronize takes it along.
TEST_F(EngineProcess, ScheduledBackupCopiesItsListWithoutWatching) {
    fs::path scheduled = home_ / "scheduled";
    write_file(scheduled / "a.txt", "a", 1000000000);
    start_engine();
    ASSERT_EQ(post("<rule name=\"ChangeJournal\" meta.data=\"" + scheduled.string() + "\"/>"), "");
    ASSERT_EQ(post("<synchronize wait=\"1\"/>"), "");
    EXPECT_FALSE(fs::exists(stored(local_pool_, scheduled / "a.txt")));
    auto scheduled_thread = [&] {
        // Index 4 is the Scheduled thread in the thread-status order.
        return elements(post("<thread-status/>"), "thread-status").at(4);
    };
    EXPECT_EQ(attribute(scheduled_thread(), "status"), "Disabled");

    // Enabling runs the first scheduled backup at once.
    ASSERT_EQ(post("<action name=\"ChangeJournal\" enabled=\"1\"/>"), "");
    ASSERT_TRUE(
        eventually([&] { return read_file(stored(local_pool_, scheduled / "a.txt")) == "a"; }));
    ASSERT_TRUE(eventually([&] { return nothing_pending(); }));
    EXPECT_EQ(attribute(scheduled_thread(), "status"), "Idle");
    EXPECT_EQ(attribute(scheduled_thread(), "nprotected"), "1");

    // Between runs nothing is watched; a full synchronize takes the list along.
    protect(data_);
    write_file(scheduled / "b.txt", "b", 1000000000);
    // Once marker.txt is copied, the watch on data_ has acted, so b.txt still missing means it was
    // not watched rather than merely late.
    write_file(data_ / "marker.txt", "m");
    ASSERT_TRUE(eventually([&] { return fs::exists(stored(local_pool_, data_ / "marker.txt")); }));
    EXPECT_FALSE(fs::exists(stored(local_pool_, scheduled / "b.txt")));
    // A full synchronize with wait="1" includes the scheduled list and returns once b.txt is
    // copied.
    ASSERT_EQ(post("<synchronize wait=\"1\"/>"), "");
    EXPECT_EQ(read_file(stored(local_pool_, scheduled / "b.txt")), "b");
}

}  // namespace
}  // namespace backupengine
