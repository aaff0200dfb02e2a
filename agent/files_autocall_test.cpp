// The file members through autocall, against the scripted engine: listings row for row,
// the entry each version number restores or purges, what is sent, what is reported.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/engine/testing/scripted_engine_fixture.h"
#include "agent/testing/time_zone.h"
#include "platform/process/process.h"
#include "platform/process/testing/run_program.h"

namespace {

namespace fs = std::filesystem;
using platform::process::testing::ProgramOutcome;

// One pool entry as the scripted engine lists it; kind is written as given, so "dir" and "deleted"
// entries can be served alongside files.
struct stored {
    std::string name, kind;
    long long size, mtime;
};

// The reply is a dir element followed by one file element per entry, in the given order, with
// fixed owner and date values; the agent's listings sort rows themselves.
std::string file_elements(const std::vector<stored>& files) {
    std::string text = "<dir directory=\"x\"/>";
    for (const stored& f : files) {
        text += "<file filename=\"" + f.name + "\" kind=\"" + f.kind +
                "\" owner=\"u\" date=\"d\" mtime=\"" + std::to_string(f.mtime) + "\" size=\"" +
                std::to_string(f.size) + "\"/>";
    }
    return text;
}

// The pools' roots reach the agent through a configuration refresh and the remote location.
constexpr const char* database = "<get-database/><action name=\"Group1Local\" replicate.dst=\"/pool\"/>";
// Arguments for the first calls of each run: a backup list of /data, then the remote location
// /remote on the "Daily" schedule; "--" separates calls made on the same object.
const std::vector<std::string> with_roots = {"Configuration.BackupList=/data", "--",
                                             "Configuration.SetRemoteBackupLocation", "/remote",
                                             "Daily"};

class AgentFilesTest : public bf::testing::scripted_engine_test {
  protected:
    // Held for the whole test, so the agent's local-time conversions of stored and on-disk seconds
    // run in UTC.
    agent_testing::scoped_time_zone utc_{"UTC"};  // autocall inherits it

    void SetUp() override {
        scripted_engine_test::SetUp();
        // The communicator library is registered with regsvr before any agent run; if registration
        // fails the test stops and shows the tool's output.
        const ProgramOutcome r = tool("regsvr", {(bin() / "libcommunicator.so").string()});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    }

    static fs::path bin() { return fs::path(platform::process::program_folder()); }
    static ProgramOutcome tool(const std::string& name, const std::vector<std::string>& args) {
        return platform::process::testing::run_program(bin() / name, args);
    }

    // One reply serves every command: the snapshot for refreshes, the entries for "dir",
    // nothing to answer for the check-only kinds.
    void serve(const std::vector<stored>& files) {
        // The database prefix carries the Group1Local action, whose replicate.dst "/pool" is the
        // local root; the same reply then serves every later request.
        set_default_reply(std::string(database) + file_elements(files));
        start_engine();
    }

    // One object making the calls, by default after the pool roots were made known.
    ProgramOutcome agent(const std::vector<std::string>& calls, bool roots = true) {
        // The object name is followed by the root calls (when asked for), then "--", then the
        // calls under test; agent({}) therefore runs only the setup calls.
        std::vector<std::string> args = {"Communicator.Agent"};
        if (roots) args.insert(args.end(), with_roots.begin(), with_roots.end());
        // The separator is added only when calls follow, so that the last root call is not
        // followed by an empty call.
        if (roots && !calls.empty()) args.push_back("--");
        args.insert(args.end(), calls.begin(), calls.end());
        return tool("autocall", args);
    }

    // The command texts sent so far, in order.
    std::vector<std::string> commands() const {
        std::vector<std::string> texts;
        // The command text lies between "&command=" (9 characters, hence the offsets) and the
        // padded "&date=" marker; requests without both markers are skipped, so only command posts
        // are returned.
        for (std::size_t i = 0; i < request_count(); ++i) {
            const std::string body = request(i).body;
            const auto start = body.find("&command=");
            const auto end = body.find("                          &date=");
            if (start != std::string::npos && end != std::string::npos) {
                texts.push_back(body.substr(start + 9, end - start - 9));
            }
        }
        return texts;
    }

    // The commands of one kind ("<replicate ", "<purge-file ", "<dir ").
    std::vector<std::string> sent(const std::string& opening) const {
        std::vector<std::string> picked;
        for (const std::string& c : commands()) {
            // rfind from position 0 is a prefix test: a command counts only if it starts with the
            // given opening.
            if (c.rfind(opening, 0) == 0) picked.push_back(c);
        }
        return picked;
    }

    // Builds the exact command text a restore is expected to send; only a restore from the remote
    // pool adds restoring="1", as the tests below expect.
    static std::string replicate(const std::string& src, const std::string& dst,
                                 bool restoring = false) {
        return "<replicate vfs=\"copy\" src=\"" + src + "\" dst=\"" + dst + "\" priority=\"9\"" +
               (restoring ? " restoring=\"1\"" : "") + "/>";
    }
    static std::string purge(const std::string& item) {
        return "<purge-file filename=\"" + item + "\"/>";
    }
};

const std::vector<stored> local_versions = {{"a.doc", "file", 2048, 300},
                                            {"a.doc-FP200", "file", 1024, 200},
                                            {"sub", "dir", 0, 100}};

TEST_F(AgentFilesTest, ListingsRowForRow) {
    // The entries are served out of order, so the expected rows also show that listings sort by
    // name: a.doc, odd%3Aname, report-FP2024.doc, sub, y.
    serve({{"a.doc", "file", 2048, 300},
           {"a.doc-FP200", "file", 1024, 200},
           {"sub", "dir", 0, 100},
           {"y-FP500deleted", "deleted", 0, 500},
           {"y-FP400", "file", 10, 400},
           {"y-FP300", "file", 9, 300},
           {"report-FP2024.doc", "file", 5, 7},
           {"odd:name", "file", 1, 1}});
    const ProgramOutcome r = agent({"GetLocalDirectoryListingString", "/data", "--",
                                    "GetRemoteDirectoryListingString", "/data"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Each row is name, kind, version number, size and mtime, and the local listing prefixes each
    // number with L. Versions follow their file as "*" rows, numbered -1, -2 and so on. A ':' in a
    // name is escaped as %3A. report-FP2024.doc stays a file of its own. Locally the deleted y
    // takes its record's mtime 500. Remotely y gets a header row with version 1, then its record
    // at -1, and its copies at -2 and -3.
    EXPECT_EQ(r.out,
              "\"a.doc\",L1,L0,L2048,L300:\"*\",L1,L-1,L1024,L200:"
              "\"odd%3Aname\",L1,L0,L1,L1:\"report-FP2024.doc\",L1,L0,L5,L7:"
              "\"sub\",L0,L0,L0,L100:"
              "\"y\",L-1,L0,L0,L500:\"*\",L1,L-1,L10,L400:\"*\",L1,L-2,L9,L300:\n"
              "\"a.doc\",1,0,2048,300:\"*\",1,-1,1024,200:\"odd%3Aname\",1,0,1,1:"
              "\"report-FP2024.doc\",1,0,5,7:\"sub\",0,0,0,100:"
              "\"y\",-1,1,0,0:\"*\",-1,-1,0,500:\"*\",1,-2,10,400:\"*\",1,-3,9,300:\n");
    // Both listings come from pool roots: /pool learned from the engine's database, /remote from
    // SetRemoteBackupLocation, each followed by the requested folder.
    EXPECT_EQ(sent("<dir "), (std::vector<std::string>{"<dir directory=\"/pool/data\"/>",
                                                       "<dir directory=\"/remote/data\"/>"}));
}

TEST_F(AgentFilesTest, ProtectionStatusAgainstTheFileOnDisk) {
    const fs::path folder = home() / "data";
    fs::create_directories(folder);
    const fs::path file = folder / "a.doc";
    std::ofstream(file) << "x";
    // The access and modification times are both set to the given second, because the status
    // compares only whole seconds.
    const auto set_mtime = [&](long seconds) {
        const timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimes(file.c_str(), times), 0);
    };
    // a.doc has a current copy at 300, a ".cdp" copy at 300 and a version at 100; b.doc has only a
    // deletion record.
    serve({{"a.doc-FP100", "file", 1, 100},
           {"a.doc.cdp", "file", 1, 300},
           {"a.doc", "file", 1, 300},
           {"b.doc-FP50deleted", "file", 0, 50},
           {"sub", "dir", 0, 1},
           // Real names, not UTF-8 pairs to be undone: "Ã©t.doc" is no "ét.doc".
           {"\xc3\x83\xc2\xa9t.doc", "file", 1, 300},
           {"\303\203\302\251dir", "dir", 0, 1}});
    struct {
        long on_disk;
        std::string call, path, status;
    } cases[] = {
        {300, "GetFileStatusLocal", "a.doc", "2"},  // same mtime as the newest copy
        {301, "GetFileStatusLocal", "a.doc", "1"},  // a second newer than every copy
        {300, "GetFileStatusLocal", "c.doc", "0"},
        {300, "GetFileStatusRemote", "a.doc", "2"},  // a.doc.cdp found without its ending
        {301, "GetFileStatusRemote", "a.doc", "1"},
        {300, "GetDirectoryStatusLocal", "sub/", "1"},
        {300, "GetDirectoryStatusRemote", "sub", "1"},
        {300, "GetDirectoryStatusRemote", "nosub", "0"},
        {300, "GetFileStatusRemote", "\xc3\xa9t.doc", "0"},
        {300, "GetDirectoryStatusRemote", "\303\251dir", "0"},
        {300, "GetDirectoryStatusRemote", "\303\203\302\251dir", "1"},
    };
    // Each case first resets the file's time on disk, then runs a fresh agent process. Status 2
    // means the disk time equals the newest stored copy, 1 means it is newer, and 0 means nothing
    // is stored. For directories, 1 means the folder is listed. The plain UTF-8 spellings find
    // nothing, because stored names match only byte for byte.
    for (const auto& c : cases) {
        set_mtime(c.on_disk);
        const ProgramOutcome r = agent({c.call, (folder / c.path).string()});
        EXPECT_EQ(r.out, c.status + "\n") << c.call << " " << c.path << " " << r.err;
    }
    // A stored copy older than the file that is a deletion record.
    const fs::path b = folder / "b.doc";
    std::ofstream(b) << "x";
    // b.doc exists on disk, while its only stored entry is a deletion record at 50; that case
    // reports 3.
    const ProgramOutcome deleted = agent({"GetFileStatusRemote", b.string()});
    EXPECT_EQ(deleted.out, "3\n") << deleted.err;
    // The file's time cannot be read once a copy matched.
    fs::remove(file);
    // a.doc is still listed, so the status goes on to read the file's time; with the file gone,
    // file_modification_time's "Invalid File" error ends the run with exit code 1.
    const ProgramOutcome missing = agent({"GetFileStatusLocal", file.string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("0x80004005: Invalid File"), std::string::npos) << missing.err;
}

TEST_F(AgentFilesTest, RestoreVersionsAsTheListingNumbersThem) {
    // Remotely y has a deletion record and two copies; report has a current copy, and
    // "report-FP2024.doc" does not count as one of its versions.
    serve({{"a.doc", "file", 3, 300},
           {"a.doc-FP200", "file", 2, 200},
           {"a.doc-FP100", "file", 1, 100},
           {"y-FP500deleted", "file", 0, 500},
           {"y-FP400", "file", 10, 400},
           {"y-FP300", "file", 9, 300},
           {"report-FP2024.doc", "file", 5, 7},
           {"report", "file", 5, 9}});
    constexpr const char* no_version = "Version doesnt exists in repository";
    constexpr const char* record = "Version -1 is the record of the file's deletion";
    struct {
        std::string call, file;
        int version;
        std::string src;  // empty: refused with `error`, nothing sent
        const char* error = nullptr;
    } cases[] = {
        {"RestoreLocalFileVersion", "/data/a.doc", 0, "/pool/data/a.doc"},
        {"RestoreLocalFileVersion", "/data/a.doc", -1, "/pool/data/a.doc-FP200"},
        {"RestoreLocalFileVersion", "/data/a.doc", -2, "/pool/data/a.doc-FP100"},
        {"RestoreLocalFileVersion", "/data/a.doc", -3, "", no_version},
        {"RestoreLocalFileVersion", "/data/none.doc", 0, "", no_version},
        {"RestoreLocalFileVersion", "/data/", -7, "/pool/data/"},
        {"RestoreRemoteFileVersion", "/data/a.doc", -1, "/remote/data/a.doc-FP200"},
        {"RestoreRemoteFileVersion", "/data/a.doc", 3, "/remote/data/a.doc"},
        // A deleted file: its record is listed as -1 but holds nothing to restore; the
        // newest version (0 or a positive number) is its last copy.
        {"RestoreRemoteFileVersion", "/data/y", -1, "", record},
        {"RestoreRemoteFileVersion", "/data/y", -2, "/remote/data/y-FP400"},
        {"RestoreRemoteFileVersion", "/data/y", -3, "/remote/data/y-FP300"},
        {"RestoreRemoteFileVersion", "/data/y", -4, "", no_version},
        {"RestoreRemoteFileVersion", "/data/y", 0, "/remote/data/y-FP400"},
        {"RestoreRemoteFileVersion", "/data/y", 1, "/remote/data/y-FP400"},
        {"RestoreRemoteFileVersion", "/data/report", 0, "/remote/data/report"},
        {"RestoreRemoteFileVersion", "/data/report", -1, "", no_version},
    };
    // The count of replicate commands is taken before and after each run, so a refused case is
    // proven to send nothing. The last command is compared with what a successful case should
    // send.
    for (const auto& c : cases) {
        const std::size_t before = sent("<replicate ").size();
        const ProgramOutcome r =
            agent({c.call, c.file, "/restore/x", std::to_string(c.version)});
        const std::vector<std::string> now = sent("<replicate ");
        if (c.src.empty()) {
            EXPECT_EQ(r.exit_code, 1) << c.call << c.version;
            EXPECT_NE(r.err.find(std::string("0x80004005: ") + c.error), std::string::npos)
                << r.err;
            EXPECT_EQ(now.size(), before) << c.call << c.version;
        } else {
            EXPECT_EQ(r.exit_code, 0) << c.call << c.version << r.err;
            ASSERT_EQ(now.size(), before + 1) << c.call << c.version;
            EXPECT_EQ(now.back(), replicate(c.src, "/restore/x")) << c.call << c.version;
        }
    }
    // A positive number for the local pool is refused with its own message; only the message is
    // checked here.
    const ProgramOutcome positive = agent({"RestoreLocalFileVersion", "/data/a.doc", "/r", "1"});
    EXPECT_NE(positive.err.find("Local repository does not support restoration of deleted files"),
              std::string::npos);
}

TEST_F(AgentFilesTest, RestoreCurrentCopiesAndDeletedFiles) {
    // Only y, w, v and z have deletion records. y's last copy is stored under the ".cdp" name,
    // while x.doc, deleted-items.txt and other-FP3 are not deleted at all.
    serve({{"x.doc", "file", 1, 1},
           {"y-FP5deleted", "file", 0, 5},
           {"y.cdp-FP4", "file", 1, 4},
           {"deleted-items.txt", "file", 1, 1},
           {"w-FP9deleted", "file", 0, 9},
           {"w-FP8", "file", 1, 8},
           {"v-FP9deleted", "file", 0, 9},
           {"other-FP3", "file", 1, 3},
           {"z-FP7deleted", "file", 0, 7}});
    // v and z are deleted without a copy left: counted, as nothing of them is restored.
    const ProgramOutcome r =
        agent({"RestoreLocalFile", "/data/a.doc", "/restore/a.doc", "--", "RestoreRemoteFile",
               "/data/a.doc", "/restore/b.doc", "--", "RestoreDeletedFiles", "/data", "/back"});
    // The run fails, yet the replicate commands for y and w are still sent: a deleted file without
    // a copy is counted, and the rest go on. Here 2 of 4 fail, and z, the last failure, is named.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("0x80004005: 2 of 4 deleted files could not be restored; last error: "
                         "No stored copy of z is left"),
              std::string::npos)
        << r.err;
    // The current-copy restores send no check that a.doc is listed; only the remote one is marked
    // restoring, and y is restored as /back/y without its ".cdp" part.
    EXPECT_EQ(sent("<replicate "),
              (std::vector<std::string>{replicate("/pool/data/a.doc", "/restore/a.doc"),
                                        replicate("/remote/data/a.doc", "/restore/b.doc", true),
                                        replicate("/remote/data/y.cdp-FP4", "/back/y"),
                                        replicate("/remote/data/w-FP8", "/back/w")}));
}

TEST_F(AgentFilesTest, PurgeTakesOnlyTheFilesOwnEntries) {
    serve({{"a.doc.cdp", "file", 1, 300},
           {"a.doc-FP200", "file", 1, 200},
           {"aa.doc", "file", 1, 1},
           {"a.doc.bak", "file", 1, 1},
           {"a.doc-FP90deleted", "file", 0, 90},
           {"b.doc", "file", 1, 1},
           {"c-FP300", "file", 1, 300},
           {"c-FP200", "file", 1, 200},
           // The client file b.doc.cdp, stored escaped, is not b.doc's remote copy.
           {"~~b.doc.cd~70", "file", 1, 7},
           {"~~b.doc.cd~70-FP5", "file", 1, 5}});
    // Every purge goes to the remote pool. A folder with flag 1 yields one purge of the folder
    // itself, while a file with 0 yields one purge per matching listed entry.
    ASSERT_EQ(agent({"PurgeFile", "/data", "1", "--", "PurgeFile", "/data/a.doc", "0", "--",
                     "PurgeFile", "/data/a.doc.cdp", "0", "--", "PurgeFile", "/data/b.doc", "0",
                     "--", "PurgeFile", "/data/b.doc.cdp", "0"})
                  .exit_code,
              0);
    // aa.doc and a.doc.bak share a.doc's prefix but are not its entries, so they are left alone.
    EXPECT_EQ(sent("<purge-file "),
              (std::vector<std::string>{
                  purge("/remote/data"),
                  // a.doc: its ".cdp" copy, version and deletion record.
                  purge("/remote/data/a.doc.cdp"), purge("/remote/data/a.doc-FP200"),
                  purge("/remote/data/a.doc-FP90deleted"),
                  // a.doc.cdp: only what is listed under that name.
                  purge("/remote/data/a.doc.cdp"),
                  // b.doc and b.doc.cdp: each its own entries.
                  purge("/remote/data/b.doc"), purge("/remote/data/~~b.doc.cd~70"),
                  purge("/remote/data/~~b.doc.cd~70-FP5")}));

    struct {
        int version;
        std::string item;
    } cases[] = {{-1, "/remote/data/c-FP200"}, {-2, ""}, {5, "/remote/data/c-FP300"}};
    for (const auto& c : cases) {
        const std::size_t before = sent("<purge-file ").size();
        const ProgramOutcome r = agent({"PurgeRemoteFileVersion", "/data/c", std::to_string(c.version)});
        const std::vector<std::string> now = sent("<purge-file ");
        if (c.item.empty()) {
            EXPECT_NE(r.err.find("Version doesnt exists in repository"), std::string::npos);
            EXPECT_EQ(now.size(), before);
        } else {
            ASSERT_EQ(now.size(), before + 1) << r.err;
            EXPECT_EQ(now.back(), purge(c.item));
        }
    }
    // A path ending in '/' is purged as a folder whatever version number is passed.
    ASSERT_EQ(agent({"PurgeRemoteFileVersion", "/data/sub/", "-3"}).exit_code, 0);
    EXPECT_EQ(sent("<purge-file ").back(), purge("/remote/data/sub/"));
    // Purging the root path is refused with the invalid-argument code 0x80070057 rather than
    // wiping the whole pool.
    const ProgramOutcome everything = agent({"PurgeFile", "/", "1"});
    EXPECT_NE(everything.err.find("0x80070057"), std::string::npos) << everything.err;
}

TEST_F(AgentFilesTest, PathsAreNormalisedBeforeTheWholePoolGuard) {
    serve({{"a.doc", "file", 1, 1}});
    // Every one of these spellings normalises to the pool root and is refused with the
    // invalid-argument code, even the empty string.
    for (const char* whole_pool : {"/.", ".", "//./", "/", ""}) {
        const ProgramOutcome r = agent({"PurgeFile", whole_pool, "1"});
        EXPECT_EQ(r.exit_code, 1) << whole_pool;
        EXPECT_EQ(r.err.rfind("error 0x80070057: ", 0), 0u) << whole_pool << r.err;
    }
    // A ".." that climbs out of the pool is refused for both purge and restore, before anything is
    // sent, as the two checks below confirm.
    for (const char* climbing : {"/data/..", "/data/../etc"}) {
        const ProgramOutcome r =
            agent({"PurgeFile", climbing, "1", "--", "RestoreLocalFile", climbing, "/restore/x"});
        EXPECT_EQ(r.exit_code, 1) << climbing;
        EXPECT_EQ(r.err.rfind("error 0x80070057: ", 0), 0u) << climbing << r.err;
    }
    EXPECT_TRUE(sent("<purge-file ").empty());
    EXPECT_TRUE(sent("<replicate ").empty());

    // Repeated slashes and "." parts collapse: "//data/./sub/." becomes the folder /data/sub/,
    // keeping its trailing slash, and "/data//./a.doc" becomes /data/a.doc.
    ASSERT_EQ(agent({"PurgeFile", "//data/./sub/.", "1", "--", "RestoreRemoteFile",
                     "/data//./a.doc", "/restore/a.doc"})
                  .exit_code,
              0);
    EXPECT_EQ(sent("<purge-file "), std::vector<std::string>{purge("/remote/data/sub/")});
    EXPECT_EQ(sent("<replicate "),
              std::vector<std::string>{replicate("/remote/data/a.doc", "/restore/a.doc", true)});
}

TEST_F(AgentFilesTest, RefusedRequestsAreReportedBusyOnesRetried) {
    serve({{"a.doc", "file", 1, 1}});
    // Requests before the calls: response, rule, get-database, response, two actions,
    // get-database.
    ASSERT_EQ(agent({}).exit_code, 0);
    const std::size_t setup = request_count();
    const std::string busy = "<error result=\"5101\" msg=\"busy\"/>";
    // Each run sends `setup` requests before its call's own.
    std::size_t call_at = request_count() + setup;
    // A 5105 error is reported as "5105:operation failed" with exit code 1, and is not retried.
    set_reply(call_at, "<error result=\"5105\" msg=\"operation failed\"/>");
    ProgramOutcome r = agent({"RestoreRemoteFile", "/data/a.doc", "/r/a.doc"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("0x80004005: 5105:operation failed"), std::string::npos) << r.err;

    call_at = request_count() + setup;
    // Three busy replies and then a normal one: the purge retries and succeeds on its fourth
    // request.
    for (std::size_t i = 0; i < 3; ++i) set_reply(call_at + i, busy);
    r = agent({"PurgeFile", "/data", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(request_count(), call_at + 4);

    call_at = request_count() + setup;
    // With four busy replies the restore gives up after four requests and reports the last
    // "5101:busy".
    for (std::size_t i = 0; i < 4; ++i) set_reply(call_at + i, busy);
    r = agent({"RestoreLocalFile", "/data/a.doc", "/r/a.doc"});
    EXPECT_NE(r.err.find("0x80004005: 5101:busy"), std::string::npos) << r.err;
    EXPECT_EQ(request_count(), call_at + 4);

    // Deleted files: every one is tried, the failures counted.
    set_default_reply(std::string(database) +
                      file_elements({{"p-FP2deleted", "file", 0, 2}, {"p-FP1", "file", 1, 1},
                                     {"q-FP2deleted", "file", 0, 2}, {"q-FP1", "file", 1, 1}}));
    call_at = request_count() + setup + 2;  // after the prompt query and the listing
    // Only p's copy restore is refused; q is still tried, and the count reads 1 of 2 with the
    // refusal's text.
    set_reply(call_at, "<error result=\"5103\" msg=\"outside\"/>");
    r = agent({"RestoreDeletedFiles", "/data", "/back"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("1 of 2 deleted files could not be restored; last error: 5103:outside"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(sent("<replicate ").back(), replicate("/remote/data/q-FP1", "/back/q"));
}

TEST_F(AgentFilesTest, AnObjectWithoutRootsTakesTheEnginesAndWithoutThoseSendsNothing) {
    // A new object that changed nothing: the roots are the engine's actions' destinations.
    set_default_reply(std::string(database) +
                      "<action name=\"Group1Remote\" replicate.dst=\"/engine-remote/\"/>" +
                      file_elements({{"a.doc", "file", 1, 1}}));
    start_engine();
    // Without root calls the object takes both roots from the engine's action destinations. The
    // trailing slash of "/engine-remote/" is not doubled when /data is appended.
    const ProgramOutcome known = agent(
        {"GetLocalDirectoryListingString", "/data", "--", "GetRemoteDirectoryListingString",
         "/data", "--", "Configuration.LocalBackupLocation", "--", "Configuration.ServerAddress"},
        false);
    ASSERT_EQ(known.exit_code, 0) << known.err;
    // The getters answer from the object: the local root it learned, no server address.
    EXPECT_EQ(known.out, "\"a.doc\",L1,L0,L1,L1:\n\"a.doc\",1,0,1,1:\n/pool\n\n");
    EXPECT_EQ(sent("<dir "),
              (std::vector<std::string>{"<dir directory=\"/pool/data\"/>",
                                        "<dir directory=\"/engine-remote/data\"/>"}));

    // An engine without the actions: nothing is sent for a pool path.
    fresh_script();
    set_default_reply(file_elements({{"a.doc", "file", 1, 1}}));
    start_engine();
    const std::vector<std::vector<std::string>> calls = {
        {"GetLocalDirectoryListingString", "/data"},
        {"GetRemoteDirectoryListingString", "/data"},
        {"GetFileStatusRemote", "/data/a.doc"},
        {"RestoreLocalFile", "/data/a.doc", "/r"},
        {"RestoreRemoteFileVersion", "/data/a.doc", "/r", "0"},
        {"RestoreDeletedFiles", "/data", "/r"},
        {"PurgeFile", "/data", "1"},
        {"PurgeRemoteFileVersion", "/data/a.doc", "0"},
    };
    for (const auto& call : calls) {
        const ProgramOutcome r = agent(call, false);
        EXPECT_EQ(r.exit_code, 1) << call[0];
        EXPECT_NE(r.err.find("0x80004005"), std::string::npos) << call[0] << r.err;
        EXPECT_NE(r.err.find("location"), std::string::npos) << call[0] << r.err;
    }
    // Apart from setup traffic, nothing reaches the engine: no dir, replicate or purge command is
    // sent for a pool path.
    for (const std::string& c : commands()) {
        EXPECT_TRUE(c == "<response/>" || c == "<get-database/>") << c;
    }
}

TEST_F(AgentFilesTest, DiskSpaceAndLastEventFromTheLog) {
    serve({});
    const fs::path log = home() / "replication.log";
    // The log mixes two date formats, and the last entry is an Unlink.
    std::ofstream(log) << "<replication-status when=\"2008-10-15 14:05:00\" lastStatus=\"SUCCESS\" "
                          "action=\"Copy\" src=\"/r1\" size=\"100\" priority=\"5\"/>\n"
                          "<replication-status when=\"10/15/08 14:06:00\" lastStatus=\"SUCCESS\" "
                          "action=\"Copy\" src=\"/r2\" size=\"50\" priority=\"3\"/>\n"
                          "<replication-status when=\"2008-10-15 14:07:00\" lastStatus=\"SUCCESS\" "
                          "action=\"Unlink\" src=\"/r3\" size=\"20\" priority=\"10\"/>\n";
    ProgramOutcome r = agent({"GetDiskSpace", "10/15/2008 14:04:59", log.string(), "--",
                              "GetDiskSpace", "10/15/2008 14:05:00", log.string(), "--",
                              "GetLastEventLog", log.string()},
                             false);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Since 14:04:59, Copy sizes add and Unlink sizes subtract: 100 + 50 - 20 = 130. Since exactly
    // 14:05:00 the first entry drops out, giving 50 - 20 = 30, so the start time is exclusive. The
    // event log lists entries newest first, with the "when" text as written.
    EXPECT_EQ(r.out,
              "plDiskSpace=130\npbstrlastFile=/r3\nplLastFileSize=20\n"
              "plDiskSpace=30\npbstrlastFile=/r3\nplLastFileSize=20\n"
              "bstrLastEventLog=\"Unlink\",\"10\",\"/r3\",\"2008-10-15 14:07:00\";"
              "\"Copy\",\"3\",\"/r2\",\"10/15/08 14:06:00\";"
              "\"Copy\",\"5\",\"/r1\",\"2008-10-15 14:05:00\";\n");
    // A date without a time of day is refused with the invalid-argument code.
    r = agent({"GetDiskSpace", "10/15/2008", log.string()}, false);
    EXPECT_NE(r.err.find("0x80070057"), std::string::npos) << r.err;
    // An empty date with a missing log gives zeros and an empty last file, not an error.
    r = agent({"GetDiskSpace", "", (home() / "missing.log").string()}, false);
    EXPECT_EQ(r.out, "plDiskSpace=0\npbstrlastFile=\nplLastFileSize=0\n") << r.err;
}

TEST_F(AgentFilesTest, LogsAreReadOnlyFromRegularFiles) {
    serve({});
    // A device never ends and a FIFO without a writer never answers: neither is read.
    const fs::path fifo = home() / "events.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A device, a FIFO and a directory are each refused before any read. Standard output stays
    // empty, and the error output holds just one line for the two calls.
    for (const std::string& path : {std::string("/dev/zero"), fifo.string(), home().string()}) {
        const ProgramOutcome r =
            agent({"GetLastEventLog", path, "--", "GetDiskSpace", "", path}, false);
        EXPECT_EQ(r.exit_code, 1) << path;
        EXPECT_EQ(r.out, "") << path;
        EXPECT_EQ(r.err, "error 0x80004005: The log " + path + " is not a regular file\n");
    }
}

}  // namespace
