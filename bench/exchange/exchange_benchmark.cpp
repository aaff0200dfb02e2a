// The cost of one bf::execute_command exchange (process check, token from the registry,
// request, reply check and read) against a bare libcurl POST of the same body to the
// same server. Runs the scripted engine on 127.0.0.1:9003 for the duration and prints
// the ratio of the two (goal: at most 1.5).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <log4cxx/logger.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "agent/engine/HTTPHandler.h"
#include "agent/engine/access_token.h"
#include "agent/engine/executors.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"

namespace fs = std::filesystem;

namespace {

constexpr char status_reply[] =
    "<status LocalStatus=\"Running\" RemoteStatus=\"Running\" VaultStatus=\"Disabled\" "
    "BackupStatus=\"Idle\" BackupLast=\"Sat Dec 12 13:00:00 2026\" LocalPool=\"/pool\" "
    "ServerPool=\"srv:/pool\" BackupBytesInUse=\"123456789\" BackupBytesPending=\"0\" "
    "BackupPercent=\"100\" LocalProtected=\"4711\" LocalPending=\"0\"/>";

size_t discard(char*, size_t size, size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(size * count, ' ');
    return size * count;
}

void execute_command(benchmark::State& state) {
    for (auto _ : state) {
        bf::command_status cmd;
        bf::execute_command(cmd);
        if (cmd.LocalStatus != u"Running") state.SkipWithError("no reply read");
        benchmark::DoNotOptimize(cmd.BackupPercent);
    }
}

void bare_curl_post(benchmark::State& state) {
    const std::string body = "&command=<status/>" + std::string(26, ' ') +
                             "&date=" + bf::asctime_text(std::time(nullptr));
    curl_slist* headers = nullptr;
    for (const char* header :
         {"Accept:", "Expect:", "Accept-Language: en-us,en;q=0.5", "Accept-Encoding: gzip,deflate",
          "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7",
          "Content-Type: text/html; charset=UTF-8", "Pragma: no-cache"}) {
        headers = curl_slist_append(headers, header);
    }
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        std::string reply;
        curl_easy_setopt(curl, CURLOPT_URL, "http://127.0.0.1:9003/FILEPATH=bench;/G4/fpa.cgi");
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "MOZILLA");
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        if (curl_easy_perform(curl) != CURLE_OK || reply.empty()) state.SkipWithError("no reply");
        curl_easy_cleanup(curl);
    }
    curl_slist_free_all(headers);
}

BENCHMARK(execute_command)->Unit(benchmark::kMicrosecond);
BENCHMARK(bare_curl_post)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            // With repetitions the mean stands for the benchmark.
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean") {
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// A private data root with the token key and the engine's canned reply.
fs::path prepare_home() {
    std::random_device random;
    const fs::path home =
        fs::temp_directory_path() / ("bench_exchange_" + std::to_string(random()));
    fs::create_directories(home / "scripted_engine" / "replies");
    std::ofstream(home / "scripted_engine" / "replies" / "default") << status_reply;
    std::ofstream(home / "scripted_engine" / "no_record") << "";
    setenv("QUORVEX_HOME", home.c_str(), 1);
    platform::registry::Key key;
    platform::registry::Key::create(platform::registry::Hive::current_user, bf::token_key_path,
                                    key);
    key.set_string(bf::token_value_name, u"bench");
    return home;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Unconfigured, every level is on; the product runs with its XML set-up instead.
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    if (platform::process::is_running("FilePathSrv.exe")) {
        std::cerr << "an engine is running already; stop it first (port 9003)\n";
        return 1;
    }
    const fs::path home = prepare_home();
    std::error_code error;
    const auto engine = platform::process::spawn({QUORVEX_SCRIPTED_ENGINE, "-d"}, error);
    if (!engine) {
        std::cerr << "cannot start the scripted engine: " << error.message() << "\n";
        return 1;
    }
    for (int i = 0; i < 500 && !fs::exists(home / "scripted_engine" / "ready"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.times.count("execute_command") && reporter.times.count("bare_curl_post")) {
        std::cout << "ratio execute_command / bare_curl_post = "
                  << reporter.times["execute_command"] / reporter.times["bare_curl_post"]
                  << " (goal <= 1.5)\n";
    }

    platform::process::terminate(*engine, error);
    fs::remove_all(home, error);
    return 0;
}
