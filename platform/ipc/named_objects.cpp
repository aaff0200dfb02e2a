// Named objects over files in a private folder, mapped shared; futexes wake waiters.
#include "platform/ipc/named_objects.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <utility>

namespace platform::ipc {
namespace {

// Throws with the current errno, so callers set errno first when the failure did not come from a
// system call.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Gives nullptr instead of MAP_FAILED so callers need only one test.
void* map_file(int fd, std::size_t size) {
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return data == MAP_FAILED ? nullptr : data;
}

// Without FUTEX_PRIVATE_FLAG in op, waits and wakes on the word match across every process mapping
// the same file.
long futex(std::uint32_t* word, int op, std::uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

}  // namespace

SharedMemory::~SharedMemory() { unmap(); }

// Leaves other mapping nothing, so its destructor does not unmap the region now held here.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      created_(other.created_) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    // Without this guard, a self-move would unmap the very region it is about to take.
    if (this != &other) {
        unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        created_ = other.created_;
    }
    return *this;
}

void SharedMemory::unmap() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

// Each round opens and maps an existing file, or builds a new one under a random temporary name,
// initialises it and hard-links it to the final name. If another process published first, link
// fails with EEXIST and the next round opens that file. After 100 rounds it gives up with EAGAIN.
SharedMemory SharedMemory::open_or_create(const std::filesystem::path& folder, const std::string& name,
                                          std::size_t size,
                                          const std::function<void(void*)>& initialise) {
    const std::filesystem::path path = folder / name;
    SharedMemory memory;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // O_NOFOLLOW refuses a symbolic link at the name.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            struct stat st {};
            // An existing file must belong to this user and hold at least size bytes, since
            // touching a mapping past a file's end faults. Only size bytes are mapped even when
            // the file is larger.
            if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() ||
                static_cast<std::size_t>(st.st_size) < size) {
                ::close(fd);
                errno = EPERM;
                fail("unusable shared object " + path.string());
            }
            memory.data_ = map_file(fd, size);
            ::close(fd);
            if (!memory.data_) fail("cannot map " + path.string());
            memory.size_ = size;
            return memory;
        }
        // Only a missing file leads to creating one.
        if (errno != ENOENT) fail("cannot open " + path.string());
        // Built under a private name and linked into place whole: nobody sees it half made.
        std::random_device random;
        const std::filesystem::path temp = folder / (name + ".new" + std::to_string(random()));
        const int tfd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (tfd < 0) fail("cannot create " + temp.string());
        // ftruncate extends the new file with zeros, so initialise sees zero-filled memory.
        if (::ftruncate(tfd, static_cast<off_t>(size)) != 0 || !(memory.data_ = map_file(tfd, size))) {
            ::close(tfd);
            ::unlink(temp.c_str());
            fail("cannot size " + temp.string());
        }
        memory.size_ = size;
        if (initialise) initialise(memory.data_);
        // Unlike rename, link fails when the name already exists, so only one creator wins. errno
        // is saved before unlink and close can change it.
        const int linked = ::link(temp.c_str(), path.c_str());
        const int link_error = errno;
        ::unlink(temp.c_str());
        ::close(tfd);
        if (linked == 0) {
            memory.created_ = true;
            return memory;
        }
        // The loser drops its mapping of its own temporary copy, and created_ stays false.
        memory.unmap();
        if (link_error != EEXIST) {
            errno = link_error;
            fail("cannot publish " + path.string());
        }
        // Someone else published it first: open theirs.
    }
    errno = EAGAIN;
    fail("cannot open " + path.string());
}

// atomic_ref makes each call one atomic operation on a plain int32 in shared memory. Increment and
// decrement return the value after the change: decrementing 1 returns 0.
std::int32_t interlocked_increment(std::int32_t* value) {
    return std::atomic_ref<std::int32_t>(*value).fetch_add(1) + 1;
}
std::int32_t interlocked_decrement(std::int32_t* value) {
    return std::atomic_ref<std::int32_t>(*value).fetch_sub(1) - 1;
}
std::int32_t interlocked_read(const std::int32_t* value) {
    // atomic_ref needs a non-const object, and load only reads it.
    return std::atomic_ref<std::int32_t>(*const_cast<std::int32_t*>(value)).load();
}
void interlocked_write(std::int32_t* value, std::int32_t to) {
    std::atomic_ref<std::int32_t>(*value).store(to);
}

// ---- Event ------------------------------------------------------------------------------

struct Event::State {
    std::uint32_t signalled;  // 0 or 1
    std::uint32_t sequence;   // changes on every set: the futex word waiters sleep on
};

Event Event::open_or_create(const std::filesystem::path& folder, const std::string& name) {
    Event event;
    event.memory_ = SharedMemory::open_or_create(folder, name, sizeof(State));
    return event;
}

Event::State* Event::state() const { return static_cast<State*>(memory_.data()); }

// signalled is stored before sequence changes, so a waiter woken by the new sequence sees it set.
// Changing sequence also makes a waiter about to sleep on the old value return at once.
void Event::set() {
    std::atomic_ref<std::uint32_t>(state()->signalled).store(1);
    std::atomic_ref<std::uint32_t>(state()->sequence).fetch_add(1);
    futex(&state()->sequence, FUTEX_WAKE, INT_MAX, nullptr);
}

// Wakes nobody and leaves sequence alone, so waiters already asleep stay asleep.
void Event::reset() { std::atomic_ref<std::uint32_t>(state()->signalled).store(0); }

bool Event::is_set() const { return std::atomic_ref<std::uint32_t>(state()->signalled).load() != 0; }

// Repeats day-long waits until the event is set.
void Event::wait() {
    while (!wait_for(std::chrono::hours(24))) {
    }
}

// sequence is read before signalled is checked. If set() runs between the check and the futex
// call, the word no longer equals seen and FUTEX_WAIT returns at once instead of sleeping through
// the set. Spurious wakes and timeouts just go round again, with the time left worked out from a
// fixed deadline. A zero timeout checks once.
bool Event::wait_for(std::chrono::milliseconds timeout) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + timeout;
    for (;;) {
        const std::uint32_t seen = std::atomic_ref<std::uint32_t>(state()->sequence).load();
        if (is_set()) return true;
        const auto left = deadline - clock::now();
        if (left <= clock::duration::zero()) return false;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // Whole seconds and the rest in nanoseconds: 1.5 s gives {1, 500000000}.
        const timespec relative{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        // Shared between processes: not a private futex.
        futex(&state()->sequence, FUTEX_WAIT, seen, &relative);
    }
}

// ---- RobustMutex ----------------------------------------------------------------------

RobustMutex RobustMutex::open_or_create(const std::filesystem::path& folder, const std::string& name) {
    RobustMutex mutex;
    // Runs before the file is linked into place, so other processes only ever map an initialised,
    // process-shared, robust mutex.
    mutex.memory_ = SharedMemory::open_or_create(folder, name, sizeof(pthread_mutex_t), [](void* data) {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(static_cast<pthread_mutex_t*>(data), &attributes);
        pthread_mutexattr_destroy(&attributes);
    });
    return mutex;
}

bool RobustMutex::lock() {
    auto* m = static_cast<pthread_mutex_t*>(memory_.data());
    const int result = pthread_mutex_lock(m);
    // EOWNERDEAD means this caller now holds the mutex. Unless it is marked consistent before
    // unlocking, it becomes unusable. Returning true lets the caller repair the shared state, and
    // other errors throw.
    if (result == EOWNERDEAD) {
        pthread_mutex_consistent(m);
        return true;
    }
    if (result != 0) {
        errno = result;
        fail("cannot lock a shared mutex");
    }
    return false;
}

void RobustMutex::unlock() { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(memory_.data())); }

// ---- Processes ------------------------------------------------------------------------------

std::optional<std::uint64_t> process_start_time(int pid) {
    // Only positive pids have an entry under /proc.
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    // A missing process leaves the stream failed and the text empty, which the ')' search then
    // refuses.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold anything: read from after its last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // close + 2 skips ") " to the state field, which is field 3.
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    fields >> state;
    // A zombie (Z) or dead (X) process counts as gone.
    if (state.empty() || state == "Z" || state == "X") return std::nullopt;
    std::string skip;
    for (int i = 0; i < 18; ++i) fields >> skip;  // fields 4 to 21
    std::uint64_t start = 0;
    // After the 18 skipped fields, this reads field 22, the start time.
    if (!(fields >> start)) return std::nullopt;
    return start;
}

}  // namespace platform::ipc
