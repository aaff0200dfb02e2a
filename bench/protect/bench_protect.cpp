// Starts FilePathSrv.exe in a temporary QUORVEX_HOME and measures
//  - the initial protection of 10,000 files (1 GiB, mixed sizes) into the local
//    pool, from the request to protect them until the engine reports nothing
//    pending (every copy durable), against `cp -a` of the same tree on the same disk
//    (ratio) and against `cp -a` followed by `sync`, the durable anchor
//    (ratio_durable);
//  - how long a changed file takes to show up as a new version, for a change dated
//    in the past and for one just made (which the engine lets settle for a
//    timestamp tick before it copies it);
//  - what the check whether a file has settled costs per copy.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <thread>

#include "backupengine/change_settling.h"
#include "backupengine/pool_naming.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr int file_count = 10000;
constexpr std::int64_t total_bytes = std::int64_t{1} << 30;

class engine_run {
  public:
    explicit engine_run(fs::path home) : home_(std::move(home)) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("QUORVEX_HOME", home_.c_str(), 1);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            std::string program =
                (fs::read_symlink("/proc/self/exe").parent_path() / "CDP" / "FilePathSrv.exe")
                    .string();
            ::execl(program.c_str(), "FilePathSrv.exe", nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 500 && post("<status/>").find("<status ") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~engine_run() { stop(); }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::string post(const std::string& command) {
        std::ifstream in(home_ / "ProgramData/Quorvex/Engine/launch_cdp_gui.url");
        std::string line;
        std::getline(in, line);
        std::getline(in, line);
        std::size_t start = line.find("FILEPATH=");
        if (start == std::string::npos) return {};
        std::string token = line.substr(start + 9, line.find(';', start) - start - 9);
        httplib::Client client("127.0.0.1", 9003);
        auto result = client.Post(("/FILEPATH=" + token + ";/G4/fpa.cgi").c_str(),
                                  "&command=" + command + std::string(26, ' ') + "&date=x\n",
                                  "text/html; charset=UTF-8");
        return result ? result->body : std::string();
    }

    // The engine ended (e.g. another one holds the port).
    bool ended() {
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
        return pid_ <= 0;
    }

    bool nothing_pending() {
        std::string status = post("<status/>");
        return status.find(" LocalPending=\"0\"") != std::string::npos &&
               status.find(" BackupStatus=\"Idle\"") != std::string::npos;
    }

  private:
    fs::path home_;
    pid_t pid_ = -1;
};

fs::path bench_root() {
    const char* base = std::getenv("BENCH_DIR");
    fs::path root = fs::path(base ? base : fs::temp_directory_path().string()) /
                    ("bench_protect_" + std::to_string(::getpid()) + "_" +
                     std::to_string(std::random_device{}()));
    fs::create_directories(root);
    return root;
}

// 100 folders of 100 files: mostly small files and a few large ones, 1 GiB in all.
void make_tree(const fs::path& tree) {
    std::mt19937_64 generator(42);
    std::vector<std::int64_t> sizes(file_count);
    std::uniform_int_distribution<std::int64_t> small(1024, 128 * 1024);
    std::int64_t sum = 0;
    for (int i = 0; i < file_count; ++i) sum += sizes[i] = i % 100 == 0 ? 0 : small(generator);
    std::int64_t large = (total_bytes - sum) / (file_count / 100);
    for (int i = 0; i < file_count; i += 100) sizes[i] = large;
    std::string block(1 << 20, '\0');
    for (auto& c : block) c = static_cast<char>(generator());
    for (int i = 0; i < file_count; ++i) {
        fs::path file =
            tree / ("folder" + std::to_string(i / 100)) / ("file" + std::to_string(i) + ".dat");
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        for (std::int64_t left = sizes[i]; left > 0;) {
            std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size()));
            out.write(block.data() + (i * 7919) % 4096,
                      std::min<std::int64_t>(n, block.size() - 4096));
            left -= std::min<std::int64_t>(n, block.size() - 4096);
        }
    }
}

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void BM_InitialProtection(benchmark::State& state) {
    fs::path root = bench_root();
    fs::path tree = root / "tree";
    make_tree(tree);
    ::sync();
    std::int64_t tree_bytes = 0, tree_files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree))
        if (entry.is_regular_file())
            tree_bytes += static_cast<std::int64_t>(entry.file_size()), ++tree_files;
    double engine_total = 0, copy_total = 0, durable_total = 0;
    for (auto _ : state) {
        fs::remove_all(root / "home");
        fs::remove_all(root / "cp-copy");
        ::sync();
        double engine_seconds = 0;
        {
            engine_run engine(root / "home");
            auto start = clock_type::now();
            engine.post("<rule name=\"Group1\" meta.data=\"" + tree.string() + "\"/>");
            engine.post("<synchronize wait=\"0\"/>");
            while (!engine.nothing_pending()) {
                if (engine.ended() || seconds_since(start) > 1800) {
                    state.SkipWithError("the engine did not start or did not finish");
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            engine_seconds = seconds_since(start);
        }
        ::sync();
        auto start = clock_type::now();
        std::string command = "cp -a '" + tree.string() + "' '" + (root / "cp-copy").string() + "'";
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp -a failed");
        double copy_seconds = seconds_since(start);
        ::sync();
        double durable_seconds = seconds_since(start);
        state.SetIterationTime(engine_seconds);
        engine_total += engine_seconds;
        copy_total += copy_seconds;
        durable_total += durable_seconds;
    }
    state.counters["engine_s"] = engine_total / static_cast<double>(state.iterations());
    state.counters["cp_a_s"] = copy_total / static_cast<double>(state.iterations());
    state.counters["cp_a_sync_s"] = durable_total / static_cast<double>(state.iterations());
    state.counters["ratio"] = engine_total / copy_total;
    state.counters["ratio_durable"] = engine_total / durable_total;
    state.counters["files"] = static_cast<double>(tree_files);
    state.counters["MiB"] = static_cast<double>(tree_bytes) / (1 << 20);
    fs::remove_all(root);
}
BENCHMARK(BM_InitialProtection)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// One protected file, changed once per iteration: `change` writes the new content
// (under a staging name, so the engine sees it whole), `stored` says when the pool
// shows it. Times each change from its rename to the pool.
void time_changes(benchmark::State& state,
                  const std::function<void(const fs::path& staging, const fs::path& file)>& change,
                  const std::function<bool(const std::string& stored)>& stored_now) {
    fs::path root = bench_root();
    fs::path folder = root / "data";
    fs::create_directories(folder);
    fs::path file = folder / "report.doc";
    std::ofstream(file) << "first";
    engine_run engine(root / "home");
    engine.post("<rule name=\"Group1\" meta.data=\"" + folder.string() + "\"/>");
    std::string stored =
        backupengine::pool_path((root / "home/engine/pool-local").string(), file.string());
    while (!fs::exists(stored)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double worst = 0;
    for (auto _ : state) {
        fs::path staging = root / "staging";
        change(staging, file);
        auto start = clock_type::now();
        fs::rename(staging, file);
        while (!stored_now(stored) && seconds_since(start) < 30)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        double latency = seconds_since(start);
        worst = std::max(worst, latency);
        state.SetIterationTime(latency);
    }
    state.counters["worst_s"] = worst;
    engine.stop();  // before its pool goes
    fs::remove_all(root);
}

// A change dated in the past: it settles at once, and the previous copy becomes a version.
void BM_ChangeBecomesVersion(benchmark::State& state) {
    std::int64_t mtime = 1000000000;
    std::string version;
    time_changes(
        state,
        [&](const fs::path& staging, const fs::path& file) {
            struct stat info {};
            ::stat(file.c_str(), &info);
            version = "-FP" + std::to_string(info.st_mtim.tv_sec);
            std::ofstream(staging) << "content " << mtime;
            struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
            ::utimensat(AT_FDCWD, staging.c_str(), times, 0);
            ++mtime;
        },
        [&](const std::string& stored) { return fs::exists(stored + version); });
}
BENCHMARK(BM_ChangeBecomesVersion)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// A change dated now: the engine sets it aside until its mtime lies a timestamp
// tick behind, so this is BM_ChangeBecomesVersion plus what that wait costs.
void BM_FreshChangeIsStored(benchmark::State& state) {
    int change = 0;
    std::string content;
    time_changes(
        state,
        [&](const fs::path& staging, const fs::path&) {
            content = "content " + std::to_string(++change);
            std::ofstream(staging) << content;
        },
        [&](const std::string& stored) {
            std::ifstream in(stored);
            return std::string(std::istreambuf_iterator<char>(in), {}) == content;
        });
}
BENCHMARK(BM_FreshChangeIsStored)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The check made before every local copy: read the clock files are stamped with,
// wait for a write in progress (SEEK_DATA), compare with the file's mtime.
void BM_SettleCheck(benchmark::State& state) {
    fs::path root = bench_root();
    fs::path file = root / "settled.dat";
    std::ofstream(file) << std::string(64 * 1024, 'x');
    int fd = ::open(file.c_str(), O_RDONLY);
    struct stat info {};
    ::fstat(fd, &info);
    auto tick = backupengine::file_stamp_clock_tick();
    for (auto _ : state) {
        struct timespec start = backupengine::file_stamp_clock_now();
        benchmark::DoNotOptimize(::lseek(fd, 0, SEEK_DATA));
        benchmark::DoNotOptimize(backupengine::time_until_settled(info, start, tick));
    }
    ::close(fd);
    // The time of one check, times 10,000 files.
    state.counters["per_10k_files"] =
        benchmark::Counter(1.0 / file_count, benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
    fs::remove_all(root);
}
BENCHMARK(BM_SettleCheck);

}  // namespace

BENCHMARK_MAIN();
