// A stand-in engine for tests: answers every POST on 127.0.0.1:9003 with canned replies
// and records each request. Its executable is named FilePathSrv.exe so that the engine
// checks find it.
//
// Everything lives in one script folder (argument "--dir DIR", default
// $QUORVEX_HOME/scripted_engine):
//   replies/N          body of the answer to request N (0-based, counted across restarts);
//                      replies/default when there is none; else an empty body
//   replies/N.delay    milliseconds to wait before answering request N
//   shortcut           copied on start to the engine's launch_cdp_gui.url token file
//   no_record          when present, requests are counted but not recorded (benchmarks)
//   requests/N.target  the request target as received (path and query)
//   requests/N.headers one "Name: value" line per header
//   requests/N.body    the body's bytes
//   ready              written once the port is bound
//   pids               one line per engine started with this folder: its process id
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/shell/shell.h"

namespace fs = std::filesystem;

namespace {

bool read_file(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

void write_file(const fs::path& path, const std::string& data) {
    const fs::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << data;
    }
    fs::rename(temporary, path);
}

std::size_t count_recorded(const fs::path& requests) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(requests)) {
        if (entry.path().extension() == ".target") ++count;
    }
    return count;
}

void record_request(const fs::path& stem, const httplib::Request& req) {
    std::string headers;
    for (const auto& [name, value] : req.headers) {
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT") {
            continue;  // added by the server library, not sent by the client
        }
        headers += name + ": " + value + "\n";
    }
    write_file(stem.string() + ".headers", headers);
    write_file(stem.string() + ".body", req.body);
    // Last: its presence tells that the request is recorded.
    write_file(stem.string() + ".target", req.target.empty() ? req.path : req.target);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = platform::shell::quorvex_home() / "scripted_engine";
    int port = 9003;  // another one only for benchmarks that must not disturb an engine
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc) dir = argv[++i];
        if (arg == "--port" && i + 1 < argc) port = std::stoi(argv[++i]);
    }
    const fs::path replies = dir / "replies";
    const fs::path requests = dir / "requests";
    std::error_code ignored;
    fs::create_directories(replies, ignored);
    fs::create_directories(requests, ignored);

    std::string shortcut;
    if (read_file(dir / "shortcut", shortcut)) {
        const fs::path target =
            platform::shell::common_app_data() / "Quorvex" / "Engine" / "launch_cdp_gui.url";
        fs::create_directories(target.parent_path(), ignored);
        write_file(target, shortcut);
    }

    std::mutex mutex;
    std::size_t next = count_recorded(requests);
    const bool record = !fs::exists(dir / "no_record");

    httplib::Server server;
    server.set_tcp_nodelay(true);
    // SO_REUSEADDR, not the library's SO_REUSEPORT: the port's lingering connections of
    // a previous engine would otherwise keep it from binding for a minute.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex);
            index = next++;
            if (record) record_request(requests / std::to_string(index), req);
        }
        std::string delay;
        if (read_file(replies / (std::to_string(index) + ".delay"), delay)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(delay)));
        }
        std::string body;
        if (!read_file(replies / std::to_string(index), body)) read_file(replies / "default", body);
        res.set_content(body, "text/html");
    });

    // A restart may begin before the engine it replaces has let go of the port: wait
    // for the port itself (bounded), as a real engine started after a kill would.
    bool bound = server.bind_to_port("127.0.0.1", port);
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !bound && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bound = server.bind_to_port("127.0.0.1", port);
    }
    if (!bound) {
        std::cerr << "FilePathSrv.exe (scripted): cannot bind 127.0.0.1:" << port << "\n";
        return 2;
    }
    {
        std::ofstream pids(dir / "pids", std::ios::app);
        pids << ::getpid() << "\n";
    }
    write_file(dir / "ready", "ready\n");
    return server.listen_after_bind() ? 0 : 1;
}
