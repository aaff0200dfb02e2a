// GetRemoteDirectoryListingString over a folder of 100,000 stored entries (20,000 files
// with five versions each) served by the scripted engine, and GetDiskSpace over a log
// whose tail fills the 526,851 bytes read. Each is measured next to what it cannot avoid:
// the "dir" exchange (request, reply, reading the entries) and the reading of the log. The
// rest is the member's own work: grouping, sorting and the listing text, or the sums.
// The agent is created through COM from the built libcommunicator.so, registered in a
// temporary QUORVEX_HOME; the scripted engine takes 127.0.0.1:9003 for the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "agent/automation/communicator_interfaces.h"
#include "agent/engine/commands.h"
#include "agent/engine/executors.h"
#include "agent/listing_rows.h"
#include "agent/stored_names.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/process/process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Together 100,000 entries; engine_exchange checks for exactly files * versions of them to tell
// that the whole reply was read.
constexpr int files = 20'000;
constexpr int versions = 5;

fs::path home;
fs::path script;
std::string listing_reply;
// Filled once in main from listing_reply before any benchmark runs; listing_work copies its files
// every iteration.
bf::command_dir parsed;  // the entries as the exchange gives them

std::string dir_reply() {
    std::string text = "<dir directory=\"/remote/data\"/>\n";
    // Reserves 110 bytes per entry, 11,000,000 in all, to cut down reallocations while the reply
    // text is appended.
    text.reserve(std::size_t(files) * versions * 110);
    for (int f = 0; f < files; ++f) {
        const std::string name = "document-" + std::to_string(f) + ".txt";
        for (int v = 0; v < versions; ++v) {
            // Version 0 gets the newest time and each later version one second less, and files are
            // ten seconds apart, so no two entries share a time: file 3, version 1 gives
            // 1,700,000,034, and file 3 spans 1,700,000,031 to 1,700,000,035.
            const long long mtime = 1'700'000'000LL + f * 10 + (versions - v);
            // Only version 0 keeps the bare name; the others carry -FP and their time, as in
            // document-3.txt-FP1700000034.
            const std::string stored = v == 0 ? name : name + "-FP" + std::to_string(mtime);
            text += "<file filename=\"" + stored + "\" kind=\"file\" owner=\"user\" date=\"" +
                    std::to_string(mtime) + "\" mtime=\"" + std::to_string(mtime) +
                    "\" size=\"" + std::to_string(1000 + f) + "\"/>\n";
        }
    }
    return text;
}

void write(const fs::path& path, const std::string& text) {
    // The unnamed stream truncates the file, writes the text and closes at the end of the
    // statement, so the data is flushed before anything else reads the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The replies of the next requests, by index: the engine counts every request it recorded.
std::size_t next_request() {
    std::size_t n = 0;
    // Only .target files are counted, one per recorded request, so other files in the folder do
    // not shift the index.
    for (const auto& e : fs::directory_iterator(script / "requests")) {
        if (e.path().extension() == ".target") ++n;
    }
    return n;
}

// Points the reply slots from the next request onward at the files of pattern, rounds times over:
// with pattern {empty, listing}, 10 rounds and 4 requests already recorded, replies/4 links to
// empty, replies/5 to listing, and so on up to replies/23.
void reply_in_turn(const std::vector<fs::path>& pattern, std::size_t rounds) {
    std::size_t index = next_request();
    for (std::size_t r = 0; r < rounds; ++r) {
        for (const fs::path& reply : pattern) {
            const fs::path link = script / "replies" / std::to_string(index++);
            // create_symlink fails on a name that exists, so a link left by an earlier repetition
            // is removed first.
            fs::remove(link);
            fs::create_symlink(reply, link);
        }
    }
}

// Stays 0 unless spawn succeeds; main terminates the engine only when it is set.
int engine_pid = 0;

bool start_engine() {
    // Waits up to 600 polls of 100 ms, one minute, for any other FilePathSrv.exe to exit before
    // this run's engine starts.
    for (int waited = 0; !platform::process::find_by_name("FilePathSrv.exe").empty(); ++waited) {
        if (waited == 600) {
            std::cerr << "another FilePathSrv.exe keeps running\n";
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    std::error_code error;
    const auto pid = platform::process::spawn({QUORVEX_SCRIPTED_ENGINE}, error);
    if (!pid) return false;
    engine_pid = *pid;
    // Polls up to 500 times 10 ms, five seconds, for script/ready; the result is false if it never
    // appears, but engine_pid is already set, so main still stops the engine.
    for (int i = 0; i < 500 && !fs::exists(script / "ready"); ++i) std::this_thread::sleep_for(10ms);
    return fs::exists(script / "ready");
}

// A function-local static shared by the benchmarks and main; it outlives main's COM apartment, so
// main releases it inside the apartment's scope.
com::com_ptr<IAgent>& agent() {
    static com::com_ptr<IAgent> created;
    return created;
}

void remote_listing(benchmark::State& state) {
    // Queues one empty reply then the listing reply per iteration, max_iterations pairs, which is
    // why this benchmark is fixed at Iterations(10); each repetition queues its own pairs from the
    // current request count.
    reply_in_turn({script / "empty", script / "listing"}, std::size_t(state.max_iterations));
    const com::bstr folder(u"/data");
    for (auto _ : state) {
        BSTR rows = nullptr;
        if (agent()->GetRemoteDirectoryListingString(folder.get(), &rows) != S_OK) {
            state.SkipWithError("listing failed");
            break;
        }
        benchmark::DoNotOptimize(rows);
        // The returned string is the caller's to free, and freeing it is part of each timed
        // iteration.
        SysFreeString(rows);
    }
}

// The part of the call that is the engine's: the prompt query and the listing exchange.
void engine_exchange(benchmark::State& state) {
    // Same reply pattern as remote_listing: the empty reply answers the prompt query and the
    // listing reply answers dir.
    reply_in_turn({script / "empty", script / "listing"}, std::size_t(state.max_iterations));
    for (auto _ : state) {
        bf::command_response_query prompts;
        bf::execute_command_strict(prompts);
        bf::command_dir dir;
        dir.directory = u"/remote/data";
        bf::execute_command(dir);
        // Anything short of all 100,000 entries means the listing reply was not read, so the run
        // is marked failed and stops.
        if (dir.files.size() != std::size_t(files) * versions) {
            state.SkipWithError("reply not read");
            break;
        }
        benchmark::DoNotOptimize(dir.files.data());
    }
}

// The listing's own work on entries already read.
void listing_work(benchmark::State& state) {
    for (auto _ : state) {
        // The copy is kept out of the timing; a fresh copy is needed each iteration because the
        // entries are moved into group_versions.
        state.PauseTiming();
        std::vector<bf::parameters_file> entries = parsed.files;
        state.ResumeTiming();
        const std::u16string rows =
            remote_listing_text(group_versions(std::move(entries), remote_group_key));
        benchmark::DoNotOptimize(rows.data());
    }
}

fs::path log_path() { return home / "replication.log"; }

void disk_space(benchmark::State& state) {
    const com::bstr stamp(u"1/1/2020 00:00:00");
    const com::bstr path(log_path().u16string());
    for (auto _ : state) {
        // All three are outputs of the call; last is a string freed after each call.
        LONGLONG bytes = 0, size = 0;
        BSTR last = nullptr;
        if (agent()->GetDiskSpace(stamp.get(), path.get(), &bytes, &last, &size) != S_OK) {
            state.SkipWithError("GetDiskSpace failed");
            break;
        }
        benchmark::DoNotOptimize(bytes);
        SysFreeString(last);
    }
}

void log_reading(benchmark::State& state) {
    for (auto _ : state) {
        bf::command_tailfile log;
        log.path = log_path().u16string();
        bf::read_tailfile_from_log(log);
        benchmark::DoNotOptimize(log.replication_statuses.data());
    }
}

// The listing benchmarks are fixed at 10 iterations to match the replies reply_in_turn queues; the
// log benchmarks leave the count to the library.
BENCHMARK(remote_listing)->Iterations(10)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(engine_exchange)->Iterations(10)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(listing_work)->Iterations(10)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(disk_space)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(log_reading)->Repetitions(3)->Unit(benchmark::kMillisecond);

void write_log() {
    std::ofstream out(log_path(), std::ios::binary | std::ios::trunc);
    std::size_t written = 0;
    // Writes whole lines until at least 700,000 bytes, so the last line carries the total past
    // that mark.
    for (int i = 0; written < 700'000; ++i) {
        // Every seventh line (i = 0, 7, 14 and so on) is an Unlink with priority 10; the rest are
        // Copy with priority 5 for odd i and 3 for even i, so i = 15 gives Copy 5 and i = 16 gives
        // Copy 3.
        const std::string action = i % 7 == 0 ? "Unlink" : "Copy";
        const int priority = action == "Unlink" ? 10 : (i % 2 ? 5 : 3);
        const std::string line =
            "<replication-status when=\"2024-03-" + std::to_string(1 + i % 28) + " 12:" +
            std::to_string(i % 60) + ":00\" lastStatus=\"SUCCESS\" action=\"" + action +
            "\" src=\"/home/user/documents/file-" + std::to_string(i) + ".txt\" dst=\"/pool\" "
            "retain=\"local\" size=\"" + std::to_string(100 + i) + "\" time=\"1\" id=\"" +
            std::to_string(i) + "\" priority=\"" + std::to_string(priority) + "\"/>\n";
        out << line;
        written += line.size();
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::random_device random;
    // A random folder name keeps runs apart; everything the run creates lives under it and is
    // removed at the end.
    home = fs::temp_directory_path() / ("bench_files_" + std::to_string(random()));
    script = home / "scripted_engine";
    // Both folders exist before the engine starts: replies holds the links reply_in_turn makes,
    // and requests is what next_request counts.
    fs::create_directories(script / "replies");
    fs::create_directories(script / "requests");
    // Set before regsvr and the engine are launched, so both child processes inherit it.
    setenv("QUORVEX_HOME", home.c_str(), 1);
    const fs::path bin = platform::process::program_folder();
    int status = 1;
    // Registration output is discarded; the engine is started only if regsvr exits with 0.
    if (std::system(((bin / "regsvr").string() + " " + (bin / "libcommunicator.so").string() +
                     " > /dev/null").c_str()) == 0 &&
        start_engine()) {
        listing_reply = dir_reply();
        write(script / "listing", listing_reply);
        write(script / "empty", "");
        write_log();
        // Widens each byte to a char16_t, which keeps the ASCII reply intact, and parses it once
        // for listing_work and the printed count.
        parsed.accept_reply(std::u16string(listing_reply.begin(), listing_reply.end()));
        com::apartment apartment;
        if (com::create_instance(u"Communicator.Agent", agent()) == S_OK) {
            com::com_ptr<IConfiguration> configuration;
            agent()->get_Configuration(configuration.put());
            const com::bstr remote(u"/remote"), name(u"Daily");
            configuration->SetRemoteBackupLocation(remote.get(), name.get());
            std::cout << "listing reply: " << listing_reply.size() << " bytes, "
                      << parsed.files.size() << " entries; log: " << fs::file_size(log_path())
                      << " bytes\n";
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            status = 0;
            // Released here, while the apartment is still in scope.
            agent() = nullptr;
        }
    }
    // Clean-up errors are ignored; status stays 1 unless the benchmarks ran.
    std::error_code ignored;
    if (engine_pid) platform::process::terminate(engine_pid, ignored);
    fs::remove_all(home, ignored);
    return status;
}
