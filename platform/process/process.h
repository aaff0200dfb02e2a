#pragma once
// Processes, the running program and shared libraries.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform::process {

struct ProcessEntry {
    int pid = 0;
    // Base name of /proc/PID/exe (without a " (deleted)" suffix), else comm,
    // else "<unknown>".
    std::string base_name;
    // The process that started it (or took it over); 0 when unknown.
    int parent_pid = 0;
};

// Every live process the caller can see; zombies are left out, unreadable entries
// are skipped.
std::vector<ProcessEntry> list_processes();
// The same over another proc file system tree (a seam for tests).
std::vector<ProcessEntry> list_processes_in(const std::filesystem::path& proc_root);

// Whether a live process with this base name runs (case-insensitive).
bool is_running(std::string_view base_name);
// Pids of the live processes with this base name (case-insensitive).
std::vector<int> find_by_name(std::string_view base_name);

// Starts argv[0] (a path, never searched in PATH, never split) with argv and the
// caller's environment. No shell is involved. The child leads a session of its own,
// inherits no descriptor but standard input, output and error, and starts with no
// signal blocked and default signal dispositions. It is reaped in the background so
// that it never lingers as a zombie; the binary holding this code then stays loaded
// for the rest of the run. On failure returns nothing, with `error` and errno set:
// ENOENT (no such file), EACCES (cannot be run), EINVAL (empty argv).
std::optional<int> spawn(const std::vector<std::string>& argv, std::error_code& error);

// Sends SIGKILL (Windows' TerminateProcess has no polite form). A pid <= 0 is
// refused with invalid_argument: kill() would read it as a whole process group.
bool terminate(int pid, std::error_code& error);

// Sends SIGTERM: the process may clean up (remove its lock and socket files) before it
// ends. Pids <= 0 are refused as by terminate.
bool ask_to_end(int pid, std::error_code& error);

// Waits until none of `pids` runs any more (a zombie has ended), at most `limit`.
// True when they all have ended.
bool wait_until_ended(const std::vector<int>& pids, std::chrono::milliseconds limit);

// The calling thread's last system error code (errno), as the product logs it.
unsigned last_error();

// The running program's executable and its folder (the folder ends with '/').
std::filesystem::path executable_path();
std::string program_folder();

// A loaded shared library; closed when the last owner lets go of it.
class Library {
public:
    Library() = default;
    ~Library();
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Loads the library at `path` (RTLD_NOW | RTLD_LOCAL). On failure returns an
    // empty Library and puts the loader's message in `error_text`.
    static Library load(const std::filesystem::path& path, std::string* error_text = nullptr);
    // Another reference to a library the process has already loaded, found by its
    // file name or soname (e.g. "libIKelbrin.so"); empty when none is loaded. Never loads.
    static Library find_loaded(const std::string& name);

    bool loaded() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;
    void* native_handle() const { return handle_; }
    // Gives up ownership; the library stays loaded for the rest of the run.
    void* release();
    void unload();

private:
    explicit Library(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

// The file of the loaded library (or program) that holds `address`.
std::optional<std::filesystem::path> module_path_of(const void* address);
// The file of a loaded library whose file name is `name` (e.g. "libIKelbrin.so").
std::optional<std::filesystem::path> module_path_by_name(std::string_view name);

}  // namespace platform::process
