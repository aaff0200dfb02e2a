/*
 * Runs an rclone rcd process on a loopback port and sends it JSON calls over HTTP, signed in with
 * a random user and password. A supervisor thread waits until a call wants the daemon, starts it
 * through start_once, marks it ready, and waits for it to end, then starts it again, backing off
 * after failed starts. call blocks until the daemon is ready or a start problem is known, then
 * posts through a curl handle kept per thread. mutex_ and changed_ coordinate ready_, wanted_,
 * stopping_ and start_problem_ between calls and the supervisor.
 */
#include "backupengine/rclone_daemon.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <chrono>
#include <random>
#include <string_view>
#include <vector>

#include "backupengine/diagnostic_log.h"

namespace backupengine {

namespace {
using namespace std::chrono_literals;

// Each character is drawn from the 36 letters and digits; sizeof digits minus one leaves out the
// closing null.
std::string random_text(std::size_t length) {
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    std::string text(length, 'x');
    for (auto& c : text) c = digits[source() % (sizeof digits - 1)];
    return text;
}

// A port nobody listens on now; rclone of Debian 12 cannot be told to pick one.
int free_loopback_port() {
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back; 0 is
    // returned when any step fails.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// libcurl write callback: appends each piece to the string set as CURLOPT_WRITEDATA and returns
// the full size, since a smaller value makes libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

// The search happens here, before the fork, because execve does not search PATH. A name containing
// '/' is used as given, and a name found nowhere is returned unchanged, so execve fails and the
// child exits with 127.
std::string resolved_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return name;
}

// curl_global_init runs once, through the function-local static in the constructor, before any
// handle is made.
struct curl_global {
    curl_global() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
}  // namespace

rclone_daemon::rclone_daemon(std::string program)
    : program_(std::move(program)), user_(random_text(16)), password_(random_text(32)) {
    static curl_global once;
    supervisor_ = std::thread([this] { supervise(); });
}

rclone_daemon::~rclone_daemon() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    // pid_ is read once into a local. After SIGTERM the supervisor's waitpid returns and, with
    // stopping_ set, its loop ends, so join can finish.
    if (pid_t pid = pid_) ::kill(pid, SIGTERM);
    supervisor_.join();
}

void rclone_daemon::restart() {
    std::lock_guard lock(mutex_);
    // Only a running, ready daemon is killed. Clearing ready_ first makes new calls wait for the
    // restart the supervisor performs once waitpid sees the death.
    if (pid_t pid = pid_; pid > 0 && ready_) {
        ready_ = false;
        ::kill(pid, SIGKILL);
    }
}

// Forks from this thread, which lives as long as the daemon is wanted: the child's
// death signal follows the thread that made it.
void rclone_daemon::supervise() {
    std::unique_lock lock(mutex_);
    auto backoff = 200ms;
    while (!stopping_) {
        // Sleeps until a call has set wanted_ or the daemon is stopping.
        changed_.wait(lock, [&] { return stopping_ || wanted_; });
        if (stopping_) break;
        lock.unlock();
        // Runs unlocked because it may wait up to 10 s for the daemon to answer.
        bool started = start_once();
        lock.lock();
        if (!started) {
            // Wakes a waiting call, so it sees start_problem_ at once rather than at its 15 s
            // limit.
            changed_.notify_all();
            changed_.wait_for(lock, backoff, [&] { return stopping_; });
            // After each failed start the backoff doubles (200, 400, 800 ms, 1.6 s, 3.2 s) and
            // then holds at 5 s; a good start resets it.
            backoff = std::min<std::chrono::milliseconds>(backoff * 2, 5s);
            continue;
        }
        backoff = 200ms;
        ready_ = true;
        start_problem_.clear();
        changed_.notify_all();
        pid_t pid = pid_;
        lock.unlock();
        int status = 0;
        // waitpid is retried when a signal interrupts it, so the loop goes on only once the child
        // has really ended.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        lock.lock();
        ready_ = false;
        pid_ = 0;
        if (!stopping_)
            diagnostic("rclone rcd ended (status " + std::to_string(status) +
                       "); starting it again");
    }
}

bool rclone_daemon::start_once() {
    int port = free_loopback_port();
    if (port == 0) {
        std::lock_guard lock(mutex_);
        start_problem_ = "no free port on 127.0.0.1 for rclone";
        return false;
    }
    std::string address = "127.0.0.1:" + std::to_string(port);
    // Everything the child needs is made before the fork: other threads may hold the
    // allocator's lock at that moment.
    std::string program = resolved_program(program_);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view variable(*entry);
        // rclone's S3 client fails every call when AWS_CA_BUNDLE is set (it cannot add
        // the bundle to its own transport); the system's authorities serve instead.
        if (variable.rfind("RCLONE_RC_", 0) == 0 || variable.rfind("AWS_CA_BUNDLE=", 0) == 0)
            continue;
        environment.emplace_back(*entry);
    }
    environment.push_back("RCLONE_RC_USER=" + user_);
    environment.push_back("RCLONE_RC_PASS=" + password_);
    // envp and argv point into the strings of environment and arguments, so those vectors must
    // stay alive until execve.
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = {program,
                                          "rcd",
                                          "--rc-addr",
                                          address,
                                          "--contimeout",
                                          "5s",
                                          "--timeout",
                                          "30s",
                                          "--low-level-retries",
                                          "2",
                                          "--log-level",
                                          "ERROR",
                                          "--use-server-modtime"};
    // A daemon started again after it died keeps the limit the last one was given.
    if (long rate = rate_kbs_; rate > 0)
        arguments.insert(arguments.end(), {"--bwlimit", std::to_string(rate) + "k"});
    // For a developer who must see what rclone does (it names obscured passwords).
    if (const char* log = std::getenv("QUORVEX_RCLONE_LOG"); log && *log)
        arguments.insert(arguments.end(), {"--log-file", log, "--log-level", "DEBUG"});
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The parent's pid is taken before the fork so the child can tell whether its parent has
    // already gone.
    pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        // Its log names the file systems it was given, obscured passwords and all;
        // every failure comes back in the answer to the call instead.
        ::dup2(null, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // port_ must be set before answers(), because post builds its URL from port_.
    pid_ = child;
    port_ = port;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A child that has already exited is reaped here, and its exit status selects the message.
        if (::waitpid(child, &status, WNOHANG) == child) {
            pid_ = 0;
            std::lock_guard lock(mutex_);
            start_problem_ = WIFEXITED(status) && WEXITSTATUS(status) == 127
                                 ? "rclone is not installed"
                                 : "rclone rcd could not start";
            return false;
        }
        // Polls every 50 ms, for up to 10 s, until rc/noop answers with 200.
        if (answers()) return true;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    pid_ = 0;
    std::lock_guard lock(mutex_);
    start_problem_ = "rclone rcd did not answer";
    return false;
}

bool rclone_daemon::answers() {
    long status = 0;
    try {
        // The 2 s limit keeps each probe short within the start loop's 10 s.
        post("rc/noop", "{}", status, 2s);
    } catch (const rclone_error&) {
        return false;
    }
    return status == 200;
}

nlohmann::json rclone_daemon::post(const std::string& method, const std::string& body, long& status,
                                   std::chrono::seconds limit) {
    // One handle per thread, so its connection to the daemon stays open from one call
    // to the next: a connection made for every call costs both sides more than many
    // of the calls themselves.
    struct reused_handle {
        CURL* curl = curl_easy_init();
        ~reused_handle() {
            if (curl) curl_easy_cleanup(curl);
        }
    };
    // thread_local: each thread makes one handle on its first call and cleans it up when the
    // thread ends.
    thread_local reused_handle handle;
    CURL* curl = handle.curl;
    if (!curl) throw rclone_error("cannot make an HTTP request");
    // reset clears the previous call's options but keeps the open connection, so every option is
    // set again below.
    curl_easy_reset(curl);
    std::string url = "http://127.0.0.1:" + std::to_string(port_.load()) + "/" + method;
    std::string reply;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    // NOSIGNAL stops libcurl from using signals for timeouts, which a multithreaded program needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limit.count()));
    // "*" keeps any proxy set in the environment from handling the loopback calls.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    CURLcode result = curl_easy_perform(curl);
    // The status is read even when the call failed; libcurl leaves it at 0 when no response
    // arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    if (result != CURLE_OK)
        throw rclone_error(std::string("rclone did not answer: ") + curl_easy_strerror(result));
    // Parsing without exceptions: a reply that is not JSON gives a discarded value instead of
    // throwing.
    auto answer = nlohmann::json::parse(reply, nullptr, false);
    if (answer.is_discarded()) throw rclone_error("rclone answered something unreadable");
    return answer;
}

std::chrono::seconds rclone_daemon::transfer_limit(std::int64_t bytes) const {
    long rate = rate_kbs_;
    // Assumes the set rate, or 256 KiB/s when there is no limit or it is higher. For 10 MiB with
    // no limit, per_second is 262144, so the limit is 60 + 20971520 / 262144 = 60 + 80 = 140 s.
    std::int64_t per_second = (rate > 0 && rate < 256 ? rate : 256) * 1024;
    return std::chrono::seconds(60 + 2 * bytes / per_second);
}

nlohmann::json rclone_daemon::call(const std::string& method, const nlohmann::json& input,
                                   std::chrono::seconds limit) {
    {
        std::unique_lock lock(mutex_);
        if (!ready_) {
            wanted_ = true;
            changed_.notify_all();
            // A start takes a second or so; a failed one is told at once.
            changed_.wait_for(lock, 15s,
                              [&] { return stopping_ || ready_ || !start_problem_.empty(); });
            if (stopping_) throw rclone_error("the engine is stopping");
            if (!ready_)
                throw rclone_error(start_problem_.empty() ? "rclone is not running"
                                                          : start_problem_);
        }
    }
    long status = 0;
    // The rate is stored before the call, so a daemon started again is given it as --bwlimit;
    // "off" stores -1.
    if (method == "core/bwlimit") {
        std::string rate = input.value("rate", std::string("off"));
        rate_kbs_ = rate == "off" ? -1 : std::atol(rate.c_str());
    }
    nlohmann::json answer = post(method, input.dump(), status, limit);
    // A non-200 answer becomes an rclone_error carrying rclone's own error text when the body has
    // one, and the HTTP status otherwise.
    if (status != 200) {
        std::string message =
            answer.is_object() && answer.contains("error") && answer["error"].is_string()
                ? answer["error"].get<std::string>()
                : "rclone failed (HTTP " + std::to_string(status) + ")";
        throw rclone_error(message);
    }
    return answer;
}

}  // namespace backupengine
