// The cost of one bf::execute_command exchange (process check, token from the registry,
// request, reply check and read) against a bare libcurl POST of the same body to the
// same server. Runs the scripted engine on 127.0.0.1:9003 for the duration and prints
// the ratio of the two (goal: at most 1.3). When another engine holds port 9003, this run's
// engine listens on a port of its own and both sides are sent there.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <log4cxx/logger.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "agent/engine/HTTPHandler.h"
#include "agent/engine/access_token.h"
#include "agent/engine/engine_process.h"
#include "agent/engine/executors.h"
#include "platform/http/http.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"

namespace fs = std::filesystem;

namespace {

// The status answer written to replies/default for the scripted engine and handed out byte for
// byte by canned_transport; LocalStatus Running is what the benchmarks check for.
constexpr char status_reply[] =
    "<status LocalStatus=\"Running\" RemoteStatus=\"Running\" VaultStatus=\"Disabled\" "
    "BackupStatus=\"Idle\" BackupLast=\"Sat Dec 12 13:00:00 2026\" LocalPool=\"/pool\" "
    "ServerPool=\"srv:/pool\" BackupBytesInUse=\"123456789\" BackupBytesPending=\"0\" "
    "BackupPercent=\"100\" LocalProtected=\"4711\" LocalPending=\"0\"/>";

// The engine's port for this run: 9003 unless another engine has it.
std::uint16_t engine_port = 9003;

// libcurl's transport, sent to engine_port whatever port the channel asks for.
class port_transport : public platform::http::Transport {
  public:
    // Opens libcurl's own session and wraps it only on success, so on failure the status reaches
    // the caller and out is left untouched.
    platform::http::Status open(std::string_view agent,
                                std::unique_ptr<platform::http::Session>& out) override {
        std::unique_ptr<platform::http::Session> inner;
        const auto status = platform::http::curl_transport()->open(agent, inner);
        if (status) out = std::make_unique<session>(std::move(inner));
        return status;
    }

  private:
    class session : public platform::http::Session {
      public:
        explicit session(std::unique_ptr<platform::http::Session> inner)
            : inner_(std::move(inner)) {}
        platform::http::Status connect(std::string_view host, std::uint16_t,
                                       std::unique_ptr<platform::http::Connection>& out) override {
            // The requested port is dropped and engine_port used instead, so code that always
            // connects to 9003 reaches this run's engine.
            return inner_->connect(host, engine_port, out);
        }

      private:
        std::unique_ptr<platform::http::Session> inner_;
    };
};

// On 9003 the seams stay default; only another port needs the redirecting transport.
bf::engine_link_seams link_seams() {
    bf::engine_link_seams seams;
    if (engine_port != 9003) seams.transport = std::make_shared<port_transport>();
    return seams;
}

// Keeps only the length: each chunk becomes as many spaces, so an empty reply means nothing
// arrived; returning the full count tells libcurl the data was taken, as any other count aborts
// the transfer.
size_t discard(char*, size_t size, size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(size * count, ' ');
    return size * count;
}

void execute_command(benchmark::State& state) {
    const bf::engine_link_seams seams = link_seams();
    for (auto _ : state) {
        bf::command_status cmd;
        bf::execute_command(cmd, seams);
        // LocalStatus is Running only if the status reply came back and was read.
        if (cmd.LocalStatus != u"Running") state.SkipWithError("no reply read");
        benchmark::DoNotOptimize(cmd.BackupPercent);
    }
}

void bare_curl_post(benchmark::State& state) {
    // The same body transport_post sends, built once outside the timed loop.
    const std::string body = "&command=<status/>" + std::string(26, ' ') +
                             "&date=" + bf::asctime_text(std::time(nullptr));
    curl_slist* headers = nullptr;
    for (const char* header :
         {"Accept:", "Expect:", "Accept-Language: en-us,en;q=0.5", "Accept-Encoding: gzip,deflate",
          "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7",
          "Content-Type: text/html; charset=UTF-8", "Pragma: no-cache"}) {
        headers = curl_slist_append(headers, header);
    }
    const std::string url =
        "http://127.0.0.1:" + std::to_string(engine_port) + "/FILEPATH=bench;/G4/fpa.cgi";
    for (auto _ : state) {
        // A new handle each iteration, cleaned up after, so no connection carries over between
        // POSTs.
        CURL* curl = curl_easy_init();
        std::string reply;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // An empty proxy turns proxy use off, even when the environment names one.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        // Keeps libcurl from using signals, for example for timeouts.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "MOZILLA");
        // An empty string offers every encoding libcurl supports and has it decode the reply.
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

// The same exchange through the HTTP transport alone, without the engine link around it.
void transport_post(benchmark::State& state) {
    using namespace platform::http;
    const std::string body = "&command=<status/>" + std::string(26, ' ') +
                             "&date=" + bf::asctime_text(std::time(nullptr));
    // The redirecting transport is needed when this run's engine is not on 9003, because connect
    // below always names 9003.
    const std::shared_ptr<Transport> transport =
        engine_port != 9003 ? std::make_shared<port_transport>() : curl_transport();
    for (auto _ : state) {
        std::unique_ptr<Session> session;
        std::unique_ptr<Connection> connection;
        std::unique_ptr<Request> request;
        std::size_t available = 0;
        // Each step must succeed and some reply data must be available; the reply itself is not
        // read. The receive timeout is 1,800,000 ms, thirty minutes. The first failure stops the
        // run.
        if (!transport->open("MOZILLA", session) ||
            !session->connect("127.0.0.1", 9003, connection) ||
            !connection->set_receive_timeout(std::chrono::milliseconds(1800000)) ||
            !connection->open_request("POST", "/FILEPATH=bench;/G4/fpa.cgi",
                                      flag_no_cache_write | flag_keep_connection, request) ||
            !request->add_headers("Accept-Language: en-us,en;q=0.5\r\n"
                                  "Accept-Encoding: gzip,deflate\r\n"
                                  "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\r\n"
                                  "Content-Type: text/html; charset=UTF-8\r\n"
                                  "Pragma: no-cache\r\n") ||
            !request->send(body) || !request->query_data_available(available) || available == 0) {
            state.SkipWithError("no reply");
            break;
        }
    }
}

// A transport that answers at once with the canned reply: what the engine link itself
// costs per exchange, without the network.
class canned_transport : public platform::http::Transport {
    struct request : platform::http::Request {
        // How much of status_reply this request has handed out; each request starts at 0, since
        // open_request makes a new one.
        std::size_t position = 0;
        // Headers and body are accepted and dropped; only the reply side does any work.
        platform::http::Status add_headers(std::string_view) override { return {}; }
        platform::http::Status send(std::string_view) override { return {}; }
        platform::http::Status query_data_available(std::size_t& available) override {
            // sizeof counts the terminating null, hence the minus 1; available is what is left
            // after position.
            available = sizeof(status_reply) - 1 - position;
            return {};
        }
        platform::http::Status read(char* buffer, std::size_t size, std::size_t& read) override {
            // Copies at most size bytes from position on: when the buffer is larger than what is
            // left, one read returns the rest and the next returns 0.
            read = std::min(size, sizeof(status_reply) - 1 - position);
            std::memcpy(buffer, status_reply + position, read);
            position += read;
            return {};
        }
    };
    struct connection : platform::http::Connection {
        platform::http::Status set_receive_timeout(std::chrono::milliseconds) override { return {}; }
        platform::http::Status open_request(std::string_view, std::string_view, unsigned,
                                            std::unique_ptr<platform::http::Request>& out) override {
            out = std::make_unique<request>();
            return {};
        }
    };
    struct session : platform::http::Session {
        platform::http::Status connect(std::string_view, std::uint16_t,
                                       std::unique_ptr<platform::http::Connection>& out) override {
            out = std::make_unique<connection>();
            return {};
        }
    };

  public:
    // Each level returns a default Status and makes the next level, so the link goes through open,
    // connect and request without any I/O.
    platform::http::Status open(std::string_view,
                                std::unique_ptr<platform::http::Session>& out) override {
        out = std::make_unique<session>();
        return {};
    }
};

void engine_link_only(benchmark::State& state) {
    bf::engine_link_seams seams;
    seams.transport = std::make_shared<canned_transport>();
    for (auto _ : state) {
        bf::command_status cmd;
        bf::execute_command(cmd, seams);
        if (cmd.LocalStatus != u"Running") state.SkipWithError("no reply read");
    }
}

// The two local steps of an exchange on their own: the engine process check and the
// request path with the token from the registry.
void process_check(benchmark::State& state) {
    for (auto _ : state) {
        // Fails unless a process named FilePathSrv.exe is running.
        if (!IsProcessRunning(u"FilePathSrv.exe")) state.SkipWithError("no engine");
    }
}

void request_path(benchmark::State& state) {
    // Builds the request path with the token that prepare_home wrote to the registry.
    for (auto _ : state) benchmark::DoNotOptimize(bf::engine_request_path(u"<status/>"));
}

BENCHMARK(execute_command)->Unit(benchmark::kMicrosecond);
BENCHMARK(bare_curl_post)->Unit(benchmark::kMicrosecond);
BENCHMARK(transport_post)->Unit(benchmark::kMicrosecond);
BENCHMARK(engine_link_only)->Unit(benchmark::kMicrosecond);
BENCHMARK(process_check)->Unit(benchmark::kMicrosecond);
BENCHMARK(request_path)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            // With repetitions the mean stands for the benchmark.
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean") {
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
                // CPU time is kept as well, for the second ratio main prints.
                cpu_times[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> cpu_times;  // this process's, the engine's not counted
};

// A private data root with the token key and the engine's canned reply.
fs::path prepare_home() {
    std::random_device random;
    const fs::path home =
        fs::temp_directory_path() / ("bench_exchange_" + std::to_string(random()));
    fs::create_directories(home / "scripted_engine" / "replies");
    std::ofstream(home / "scripted_engine" / "replies" / "default") << status_reply;
    std::ofstream(home / "scripted_engine" / "no_record") << "";
    // Set before the engine is spawned, so the engine inherits this root.
    setenv("QUORVEX_HOME", home.c_str(), 1);
    platform::registry::Key key;
    platform::registry::Key::create(platform::registry::Hive::current_user, bf::token_key_path,
                                    key);
    // The token value the request path is built with.
    key.set_string(bf::token_value_name, u"bench");
    return home;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Unconfigured, every level is on; the product runs with its XML set-up instead.
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    // A running FilePathSrv.exe means 9003 may be taken; this run's engine then moves to 19003,
    // and both the engine link and the plain POSTs follow it through engine_port.
    if (platform::process::is_running("FilePathSrv.exe")) {
        engine_port = 19003;
        std::cerr << "another engine runs; this run's engine listens on port " << engine_port
                  << "\n";
    }
    const fs::path home = prepare_home();
    std::error_code error;
    const auto engine = platform::process::spawn(
        {QUORVEX_SCRIPTED_ENGINE, "-d", "--port", std::to_string(engine_port)}, error);
    if (!engine) {
        std::cerr << "cannot start the scripted engine: " << error.message() << "\n";
        return 1;
    }
    // Waits up to 500 times 10 ms for ready; if it never appears the benchmarks run anyway, and
    // those that check a reply skip with an error.
    for (int i = 0; i < 500 && !fs::exists(home / "scripted_engine" / "ready"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio is printed only when both benchmarks ran without error; cpu_times has the same
    // keys, as both maps are filled together.
    if (reporter.times.count("execute_command") && reporter.times.count("bare_curl_post")) {
        std::cout << "ratio execute_command / bare_curl_post = "
                  << reporter.times["execute_command"] / reporter.times["bare_curl_post"]
                  << " (goal <= 1.3); CPU time ratio = "
                  << reporter.cpu_times["execute_command"] / reporter.cpu_times["bare_curl_post"]
                  << "\n";
    }

    // The engine is stopped and the root removed whatever the results; the run returns 0 even when
    // no ratio was printed.
    platform::process::terminate(*engine, error);
    fs::remove_all(home, error);
    return 0;
}
