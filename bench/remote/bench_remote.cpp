// Starts `rclone serve sftp` on 127.0.0.1 and FilePathSrv.exe in a temporary QUORVEX_HOME,
// and measures
//  - the initial replication of 1,000 files of 100 KB (already in the local pool) to
//    the server, from enabling the remote backup until nothing is pending, against
//    `rclone copy` of the same folder to the same server (ratio), plain and with
//    encryption (against `rclone copy` to the same crypt remote);
//  - how long a changed file takes to reach the server (p50, p99, worst).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "platform/process/testing/loopback_port.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Together 1,000 × 102,400 bytes, about 98 MiB per replication.
constexpr int file_count = 1000;
constexpr std::size_t file_size = 100 * 1024;
// The same credentials serve the SFTP server, the engine's passwordfile entries and rclone copy.
const std::string user = "bench", password = "bench-Pw-1", phrase = "bench pass phrase";

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Forks and execs `arguments` through execvp, so "rclone" is looked up on PATH. QUORVEX_HOME is
// set only when a home is given. The child's stdout and stderr go to /dev/null, and a failed exec
// exits with 127.
pid_t run(std::vector<std::string> arguments, const fs::path& home = {}) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!home.empty()) ::setenv("QUORVEX_HOME", home.c_str(), 1);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        // arguments is taken by value, so the child owns these buffers until the exec replaces it.
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// SIGTERM, then waitpid reaps the child so no zombie remains between rounds.
void end(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

class sftp_server {
  public:
    // Waits up to 500 × 20 ms = 10 s for the port to answer, then goes on whether or not it did.
    explicit sftp_server(const fs::path& root) : port_(platform::process::testing::unused_loopback_port()) {
        fs::create_directories(root);
        pid_ = run({"rclone", "serve", "sftp", root.string(), "--addr",
                    "127.0.0.1:" + std::to_string(port_), "--user", user, "--pass", password});
        for (int i = 0; i < 500 && !platform::process::testing::loopback_port_answers(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~sftp_server() { end(pid_); }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

  private:
    int port_;
    pid_t pid_;
};

class engine_run {
  public:
    explicit engine_run(fs::path home) : home_(std::move(home)) {
        // The engine binary is looked for in a CDP folder next to this benchmark's own executable.
        std::string program =
            (fs::read_symlink("/proc/self/exe").parent_path() / "CDP" / "FilePathSrv.exe").string();
        pid_ = run({program}, home_);
        // post returns an empty string until the engine has written its URL file and answers, so
        // this polls for up to 10 s.
        for (int i = 0; i < 500 && post("<status/>").find("<status ") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~engine_run() { end(pid_); }

    // The URL file is read on every call. Its second line holds the token after "FILEPATH=" up to
    // the next ';', or up to the line's end if there is none: "x FILEPATH=abc;y" gives "abc".
    std::string post(const std::string& command) {
        std::ifstream in(home_ / "ProgramData/Quorvex/Engine/launch_cdp_gui.url");
        std::string line;
        std::getline(in, line);
        std::getline(in, line);
        std::size_t start = line.find("FILEPATH=");
        if (start == std::string::npos) return {};
        std::string token = line.substr(start + 9, line.find(';', start) - start - 9);
        httplib::Client client("127.0.0.1", 9003);
        // Some commands can take long to answer. This allows up to 120 s before the request counts
        // as failed and the result is empty.
        client.set_read_timeout(120);
        auto result = client.Post(("/FILEPATH=" + token + ";/G4/fpa.cgi").c_str(),
                                  "&command=" + command + std::string(26, ' ') + "&date=x\n",
                                  "text/html; charset=UTF-8");
        return result ? result->body : std::string();
    }

    // All three attributes must appear. An empty or failed reply counts as still pending.
    bool nothing_pending() {
        std::string status = post("<status/>");
        return status.find(" LocalPending=\"0\"") != std::string::npos &&
               status.find(" RemotePending=\"0\"") != std::string::npos &&
               status.find(" BackupStatus=\"Idle\"") != std::string::npos;
    }

    // Polls every 10 ms. An engine that never answers times out with false instead of hanging.
    bool wait_until_done(double limit_seconds) {
        auto start = clock_type::now();
        while (!nothing_pending()) {
            if (seconds_since(start) > limit_seconds) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

  private:
    fs::path home_;
    pid_t pid_;
};

fs::path bench_root() {
    const char* base = std::getenv("BENCH_DIR");
    // The pid and a random number in the name keep parallel or repeated runs from sharing a
    // folder.
    fs::path root = fs::path(base ? base : fs::temp_directory_path().string()) /
                    ("bench_remote_" + std::to_string(::getpid()) + "_" +
                     std::to_string(std::random_device{}()));
    fs::create_directories(root);
    return root;
}

void make_tree(const fs::path& tree) {
    // The fixed seed gives the same content on every run. Each file draws fresh bytes, so no two
    // files share content. The names run folder0 to folder9, with 100 files each.
    std::mt19937_64 generator(7);
    std::string content(file_size, '\0');
    for (int i = 0; i < file_count; ++i) {
        for (auto& c : content) c = static_cast<char>(generator());
        fs::path file = tree / ("folder" + std::to_string(i / 100)) / ("file" + std::to_string(i));
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
}

// Runs `rclone obscure` and returns its first output line, up to 255 characters, without the line
// end. It returns an empty string if the command cannot run.
std::string obscure(const std::string& clear) {
    std::string command = "rclone obscure '" + clear + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[256] = {};
    std::string out = pipe && std::fgets(buffer, sizeof buffer, pipe) ? buffer : "";
    if (pipe) ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// `encrypted` selects the crypt remote for the engine and for rclone copy alike.
void initial_replication(benchmark::State& state, bool encrypted) {
    fs::path root = bench_root();
    fs::path tree = root / "tree";
    make_tree(tree);
    double engine_total = 0, copy_total = 0;
    // Held by pointer so the server can be ended before its folder is removed.
    auto server_holder = std::make_unique<sftp_server>(root / "server");
    sftp_server& server = *server_holder;
    for (auto _ : state) {
        // Every round starts from an empty engine home and empty pool and copy folders on the
        // server.
        fs::remove_all(root / "home");
        fs::remove_all(root / "server" / "pool");
        fs::remove_all(root / "server" / "copy");
        double engine_seconds = 0;
        {
            engine_run engine(root / "home");
            engine.post("<passwordfile idstr=\"" + server.host() + "\" username=\"" + user +
                        "\" password=\"" + password + "\"/>");
            if (encrypted) {
                engine.post("<config-set EncryptionMethod=\"1\"/>");
                engine.post("<passwordfile idstr=\"replication_bench\" password=\"" + phrase +
                            "\"/>");
            }
            // The destination is set here, and the action is enabled only at the timed step below.
            engine.post("<action name=\"Group1Remote\" replicate.dst=\"sftp://" + server.host() +
                        "/pool/\"/>");
            engine.post("<rule name=\"Group1\" meta.data=\"" + tree.string() + "\"/>");
            // The tree must be in the local pool first. Only the replication from the pool is
            // timed.
            if (!engine.wait_until_done(600))
                state.SkipWithError("local protection did not finish");
            // The pool is opened (and made) before the clock starts, as rclone copy's
            // remote exists before it starts.
            engine.post("<test-target/>");
            auto start = clock_type::now();
            // The clock covers only the time from enabling until status shows nothing local or
            // remote pending.
            engine.post("<action name=\"Group1Remote\" enabled=\"1\"/>");
            if (!engine.wait_until_done(1800)) state.SkipWithError("replication did not finish");
            engine_seconds = seconds_since(start);
        }
        // An on-the-fly rclone remote with the same host, port and user as the engine uses. Its
        // /copy folder is root/server/copy, which is cleared each round.
        std::string fs = ":sftp,host=127.0.0.1,port=" + std::to_string(server.port()) +
                         ",user=" + user + ",pass=" + obscure(password) + ":/copy";
        // Wraps the SFTP remote in a crypt remote, so rclone copy also encrypts, as the engine
        // does when EncryptionMethod is set.
        if (encrypted)
            fs = ":crypt,remote=\"" + fs + "\",password=" + obscure(phrase) +
                 ",password2=" + obscure("0123456789abcdef0123456789abcdef") +
                 ",filename_encryption=standard,directory_name_encryption=true:";
        auto start = clock_type::now();
        pid_t copy = run({"rclone", "copy", tree.string(), fs});
        int status = 0;
        ::waitpid(copy, &status, 0);
        // A copy killed by a signal or exiting non-zero marks the run as failed.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("rclone copy failed");
        double copy_seconds = seconds_since(start);
        // Only the engine's time drives the reported iteration time. rclone's time appears in the
        // counters.
        state.SetIterationTime(engine_seconds);
        engine_total += engine_seconds;
        copy_total += copy_seconds;
    }
    state.counters["engine_s"] = engine_total / static_cast<double>(state.iterations());
    state.counters["rclone_copy_s"] = copy_total / static_cast<double>(state.iterations());
    // For example, 12 s for the engine against 8 s for rclone copy gives 1.5.
    state.counters["ratio"] = engine_total / copy_total;
    // The server ends here, before remove_all deletes the folder it serves.
    server_holder.reset();
    fs::remove_all(root);
}

void BM_InitialReplicationSftp(benchmark::State& state) { initial_replication(state, false); }
BENCHMARK(BM_InitialReplicationSftp)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_InitialReplicationSftpEncrypted(benchmark::State& state) {
    initial_replication(state, true);
}
BENCHMARK(BM_InitialReplicationSftpEncrypted)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// One protected file changed per iteration (its mtime one second on each time), timed
// from the change until its copy is on the server under its new name.
void BM_ChangeReachesServer(benchmark::State& state) {
    fs::path root = bench_root();
    fs::path data = root / "data";
    fs::create_directories(data);
    fs::path file = data / "changing.dat";
    std::ofstream(file) << "0";
    // Older than every change below: each change is the newest copy under its own name.
    struct timespec past[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), past, 0);
    std::vector<double> latencies;
    {
        sftp_server server(root / "server");
        engine_run engine(root / "home");
        engine.post("<passwordfile idstr=\"" + server.host() + "\" username=\"" + user +
                    "\" password=\"" + password + "\"/>");
        engine.post("<action name=\"Group1Remote\" enabled=\"1\" replicate.dst=\"sftp://" +
                    server.host() + "/pool/\"/>");
        engine.post("<rule name=\"Group1\" meta.data=\"" + data.string() + "\"/>");
        // Waits up to 120 s for the first copy to reach the server. The result is not checked.
        engine.wait_until_done(120);
        // The pool mirrors the file's absolute path without its leading '/'. For /tmp/r/data, the
        // folder is pool/tmp/r/data.
        fs::path stored_folder = root / "server" / "pool" / data.relative_path();
        std::int64_t mtime = 1'600'000'000;
        for (auto _ : state) {
            // Raised before each change, so the first change is dated 1'600'000'001, newer than
            // the original file.
            ++mtime;
            fs::path staging = root / "staging";
            // Written and dated under a staging name, then renamed. The file appears whole and
            // with its final mtime, and the clock starts only at the rename.
            std::ofstream(staging) << "content " << mtime;
            struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
            ::utimensat(AT_FDCWD, staging.c_str(), times, 0);
            auto start = clock_type::now();
            fs::rename(staging, file);
            // Each change is stored under its mtime, such as changing.dat-FP1600000001.
            fs::path stored = stored_folder / ("changing.dat-FP" + std::to_string(mtime));
            while (!fs::exists(stored)) {
                if (seconds_since(start) > 60) {
                    state.SkipWithError("the change did not reach the server");
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            double latency = seconds_since(start);
            latencies.push_back(latency);
            state.SetIterationTime(latency);
        }
    }  // the engine and the server end before their folders go
    std::sort(latencies.begin(), latencies.end());
    // Takes index floor(q × count), capped at the last. With 100 latencies, p50 is entry 50, and
    // p99 is entry 99, which is also the worst.
    auto at = [&](double q) {
        return latencies[std::min(
            latencies.size() - 1,
            static_cast<std::size_t>(q * static_cast<double>(latencies.size())))];
    };
    state.counters["p50_s"] = at(0.5);
    state.counters["p99_s"] = at(0.99);
    state.counters["worst_s"] = latencies.back();
    fs::remove_all(root);
}
BENCHMARK(BM_ChangeReachesServer)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
