/*
 * Launches a service in a forked child and holds the launching process on a pipe until the child
 * reports its start or closes its end. The child owns the write end through a start_report, which
 * writes "<code>\n<message>" at most once. The parent reads to end of file, parses the code and
 * returns it.
 */
#include "platform/process/detach.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace platform::process {

// The report on the pipe: "<code>\n<message>".
start_report::~start_report() {
    // Closing without a report gives the parent an empty answer, which it turns into exit status
    // 1.
    if (fd_ >= 0) ::close(fd_);
}

void start_report::send(int code, const std::string& message) {
    if (fd_ < 0) return;
    const std::string text = std::to_string(code) + "\n" + message;
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd_);
    // From here on detached() is false, and later send or log_to calls return at once.
    fd_ = -1;
}

void start_report::log_to(const std::filesystem::path& log_file) {
    if (fd_ < 0) return;
    const int log = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) return;
    ::dup2(log, STDERR_FILENO);
    ::close(log);
}

int run_detached(const std::string& name, const std::function<int(start_report&)>& service) {
    int ready[2];
    // O_CLOEXEC keeps programs the service execs from inheriting the write end and holding the
    // parent's read open.
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        std::perror((name + ": pipe").c_str());
        return 1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror((name + ": fork").c_str());
        ::close(ready[0]);
        ::close(ready[1]);
        return 1;
    }
    if (child == 0) {
        ::close(ready[0]);
        ::setsid();
        if (::chdir("/") != 0) {
            // Staying in the start folder only keeps that folder busy.
        }
        // Standard error is left as inherited, so log_to can redirect it later.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
        int code = 1;
        {
            // The inner scope destroys the report, and so closes the pipe, before std::exit, which
            // skips destructors of local objects.
            start_report report(ready[1]);
            code = service(report);
        }
        std::exit(code);
    }
    ::close(ready[1]);
    std::string answer;
    char buffer[512];
    // End of file comes when the write end closes: after send, when the report is destroyed, or
    // when the child dies.
    for (ssize_t n; (n = ::read(ready[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ready[0]);
    int code = 1;
    const std::size_t end = answer.find('\n');
    // "3\nalready served" parses to 3 up to the newline; a missing newline, or text before it that
    // is not wholly an integer, gives 1.
    if (end == std::string::npos ||
        std::from_chars(answer.data(), answer.data() + end, code).ptr != answer.data() + end) {
        std::fprintf(stderr, "%s: the service did not start\n", name.c_str());
        return 1;
    }
    if (code != 0) {
        const std::string why = answer.substr(end + 1);
        std::fprintf(stderr, "%s: %s\n", name.c_str(), why.empty() ? "the service did not start" : why.c_str());
    }
    return code;
}

}  // namespace platform::process
