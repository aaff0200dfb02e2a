// From launching the host to its first page's OnPageLoaded (goal: under 1 s), and from a
// second launch to the running host's ShowProduct, seen as the product's Activate (goal:
// under 100 ms). Runs the host of a temporary installation with the test plug-in; the
// times are read off the plug-in's record file.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/testing/installation.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

struct Installation {
    Installation() {
        std::string pattern = (fs::temp_directory_path() / "quorvex-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        record = root / "calls.txt";
        install = root / "inst/";
        host::testing::use_private_environment(root, record);
        host::testing::make_installation(install);
    }
    ~Installation() { fs::remove_all(root); }
    fs::path root, record, install;
};

Installation& installation() {
    static Installation instance;
    return instance;
}

std::size_t count_lines_with(const fs::path& file, const std::string& text) {
    std::ifstream in(file);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

// Polls until `file` holds more than `before` lines with `text`; false after 30 s.
bool wait_for(const fs::path& file, const std::string& text, std::size_t before) {
    const auto deadline = clock_type::now() + std::chrono::seconds(30);
    while (count_lines_with(file, text) <= before) {
        if (clock_type::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

pid_t start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{(installation().install / "product").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return host::testing::spawn_program(argv, installation().root / "output.txt");
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// The main page's own load (its frame reports a moment earlier).
constexpr char main_page_loaded[] = "TestProduct/index.html\tTestProduct main";

void BM_LaunchToFirstPage(benchmark::State& state) {
    const Installation& inst = installation();
    for (auto _ : state) {
        const std::size_t before = count_lines_with(inst.record, main_page_loaded);
        const auto t0 = clock_type::now();
        const pid_t host = start({"/p", "TestProduct"});
        const bool loaded = wait_for(inst.record, main_page_loaded, before);
        const auto t1 = clock_type::now();
        stop(host);
        if (!loaded) {
            state.SkipWithError("the first page did not load");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_LaunchToFirstPage)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_SecondLaunchForward(benchmark::State& state) {
    const Installation& inst = installation();
    const std::size_t loaded = count_lines_with(inst.record, "\tOnCommandLine\t");
    const pid_t host = start({"/p", "TestProduct"});
    if (!wait_for(inst.record, "\tOnCommandLine\t", loaded)) {
        state.SkipWithError("the host did not start");
        stop(host);
        return;
    }
    bool other = true;
    for (auto _ : state) {
        const std::string product = other ? "Other" : "TestProduct";
        const std::string activated = product + "\tActivate\t";
        const std::size_t before = count_lines_with(inst.record, activated);
        const std::size_t pages = count_lines_with(inst.record, product + "\tOnCommandLine\t");
        const auto t0 = clock_type::now();
        const pid_t second = start({product});
        const bool shown = wait_for(inst.record, activated, before);
        const auto t1 = clock_type::now();
        ::waitpid(second, nullptr, 0);
        if (!shown) {
            state.SkipWithError("the running host did not show the product");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // Let the page of this switch load before the next one.
        wait_for(inst.record, product + "\tOnCommandLine\t", pages);
        other = !other;
    }
    stop(host);
}
BENCHMARK(BM_SecondLaunchForward)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
