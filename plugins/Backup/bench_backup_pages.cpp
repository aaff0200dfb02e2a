// The Backup pages' own work, without the agent's: what a pulse costs the GUI thread
// (turning a dashboard update into the page's script), what the worker spends on a
// restore listing of 10,000 files with 3 versions each, and how soon a folder of 2,000
// files on disk has its first rows and all its rows ready for the page.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "plugins/Backup/backup_pages.h"
#include "plugins/Backup/listing.h"
#include "plugins/Backup/page_script.h"
#include "plugins/Backup/testing/recording_agent.h"

namespace {

using backup::testing::RecordingAgent;

std::string listing_text(int files) {
    std::string text;
    for (int i = 0; i < files; ++i) {
        text += "\"file-" + std::to_string(i) + ".txt\",L1,L0,L2048,L1700000300:";
        text += "\"*\",L1,L-1,L1024,L1700000200:\"*\",L1,L-2,L512,L1700000100:";
    }
    return text;
}

void BM_PulseOnGuiThread(benchmark::State& state) {
    RecordingAgent agent;
    agent.status_value.local_status = "Running";
    for (int i = 0; i < 6; ++i) agent.threads_value.push_back({"Local", "Copying", "/home/user/Documents/report.doc", "2048", "Copy", 5, 100, 3, 40});
    for (int i = 0; i < 10; ++i) agent.events_value += "\"Copy\",\"5\",\"/home/user/Documents/report.doc\",\"2026-12-12 10:00:00\";";
    std::int64_t now = 0;
    backup::Environment env;
    env.now = [&] { return now; };
    backup::BackupPages pages(agent, env);
    for (int i = 0; i < 3600; ++i) {  // an hour of samples for the chart
        now = i;
        pages.refresh("dashboard");
    }
    const backup::PageUpdate update = pages.refresh("dashboard")[0];
    const auto describe = [](const backup::Notice& n) { return n.id; };
    for (auto _ : state) benchmark::DoNotOptimize(backup::update_script(update, describe));
    state.counters["script_bytes"] = static_cast<double>(backup::update_script(update, describe).size());
}
BENCHMARK(BM_PulseOnGuiThread)->Unit(benchmark::kMicrosecond);

void BM_RestoreListing10000Files(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "bench_backup_pages";
    std::filesystem::create_directories(dir);
    RecordingAgent agent;
    agent.listings["local:" + dir.string()] = listing_text(10000);
    backup::BackupPages pages(agent, backup::Environment{});
    pages.click("browse?pool=local&dir=" + dir.string());
    std::size_t pieces = 0;
    for (auto _ : state) {
        auto updates = pages.refresh("restore");
        pieces = updates.size();
        benchmark::DoNotOptimize(updates);
    }
    state.counters["pieces"] = static_cast<double>(pieces);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RestoreListing10000Files)->Unit(benchmark::kMillisecond);

// Opening a folder of 2,000 files: from the click to the first update's script (rows
// parsed, their files looked at on disk) and to the last one's. The agent's own answer
// is not part of it (the recording agent has it ready).
void open_folder_2000(benchmark::State& state, bool whole) {
    using Clock = std::chrono::steady_clock;
    const auto dir = std::filesystem::temp_directory_path() / "bench_backup_pages_2000";
    std::filesystem::create_directories(dir);
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "file-" + std::to_string(i) + ".txt";
        std::ofstream(dir / name) << i;
        text += "\"" + name + "\",L1,L0,L2048,L1700000300:\"*\",L1,L-1,L1024,L1700000200:";
    }
    RecordingAgent agent;
    agent.listings["local:" + dir.string()] = text;
    const auto describe = [](const backup::Notice& n) { return n.id; };
    Clock::time_point first{}, last{};
    std::size_t pieces = 0;
    backup::Environment env;
    env.send_now = [&](std::vector<backup::PageUpdate> updates) {
        for (const backup::PageUpdate& u : updates) {
            if (u.data.find("\"rows\":") == std::string::npos) continue;
            benchmark::DoNotOptimize(backup::update_script(u, describe));
            last = Clock::now();
            if (pieces++ == 0) first = last;
        }
    };
    backup::BackupPages pages(agent, env);
    for (auto _ : state) {
        pieces = 0;
        const auto start = Clock::now();
        pages.click("browse?pool=local&dir=" + dir.string());
        state.SetIterationTime(
            std::chrono::duration<double>((whole ? last : first) - start).count());
    }
    state.counters["pieces"] = static_cast<double>(pieces);
    std::filesystem::remove_all(dir);
}
void BM_OpenFolder2000FirstRows(benchmark::State& state) { open_folder_2000(state, false); }
void BM_OpenFolder2000AllRows(benchmark::State& state) { open_folder_2000(state, true); }
BENCHMARK(BM_OpenFolder2000FirstRows)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFolder2000AllRows)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
