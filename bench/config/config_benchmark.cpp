// GetProductValue (bind, one call, unbind: what every SharedAccess function does)
// against a bare null call that binds and unbinds the same way, over the socket of a
// configservice started for the run. Prints the ratio of the two (goal: under 3).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "configaccess/shared_access.h"
#include "configaccess/shared_config.h"
#include "configservice/testing/running_service.h"
#include "platform/rpc/rpc.h"
#include "platform/text/text.h"
#include "productmanager/product_mngr.h"

namespace {

namespace fs = std::filesystem;

// Set in main from the running service before the benchmarks run; both null-call benchmarks
// connect to it.
fs::path g_socket;

void get_product_value(benchmark::State& state) {
    for (auto _ : state) {
        char16_t* value = nullptr;
        // A result of 0 means no value came back; the Settings.conf written in main holds the
        // Colour entry asked for.
        if (SharedAccess::GetProductValue(u"Backup", u"Settings", u"General", u"Colour", &value) == 0)
            state.SkipWithError("no value");
        SharedAccess::FreeMemory(value);
    }
}

void bare_null_call(benchmark::State& state) {
    for (auto _ : state) {
        // A new connection per iteration, dropped when it goes out of scope at the end of the
        // iteration, to match the bind and unbind GetProductValue pays.
        const auto client = platform::rpc::client::connect(g_socket, SHARED_CONFIG_PROGRAM, SHARED_CONFIG_PING_VERSION);
        platform::rpc::check_call(rpcping_100(nullptr, client.handle()));
    }
}

// For reference: the call alone, on a connection kept open.
void null_call_kept_open(benchmark::State& state) {
    const auto client = platform::rpc::client::connect(g_socket, SHARED_CONFIG_PROGRAM, SHARED_CONFIG_PING_VERSION);
    for (auto _ : state) platform::rpc::check_call(rpcping_100(nullptr, client.handle()));
}

BENCHMARK(get_product_value)->Unit(benchmark::kMicrosecond);
BENCHMARK(bare_null_call)->Unit(benchmark::kMicrosecond);
BENCHMARK(null_call_kept_open)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            // Plain runs and the mean of repetitions are kept by function name; failed runs are
            // skipped so the ratio never uses their times.
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string pattern = (fs::temp_directory_path() / "bench_config_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path root = pattern;
    fs::create_directories(root / "Backup" / "config");
    // The value get_product_value reads: section General, key Colour in Backup's Settings.
    std::ofstream(root / "Backup" / "config" / "Settings.conf") << "[General]\nColour=blue\n";
    CProductMngr manager;
    manager.LoadProducts(platform::text::utf8_to_utf16(root.string()).c_str());
    int status = 0;
    {
        // The service lives in this block so it stops before its root folder is removed.
        configservice::testing::running_service service(root);
        g_socket = service.socket();
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        if (reporter.times.count("get_product_value") && reporter.times.count("bare_null_call")) {
            std::cout << "ratio get_product_value / bare_null_call = "
                      << reporter.times["get_product_value"] / reporter.times["bare_null_call"] << " (goal < 3)\n";
        } else {
            // A missing time, from an error or a filter that left one benchmark out, fails the
            // run.
            status = 1;
        }
    }
    fs::remove_all(root);
    return status;
}
