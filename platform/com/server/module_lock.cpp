#include <atomic>

#include "platform/com/server/object.h"

namespace com::server {

namespace {
// One count per binary: every module links its own copy of this file.
std::atomic<LONG> lock_count{0};
std::atomic<void (*)()> idle_hook{nullptr};
}  // namespace

void lock_module() { ++lock_count; }
void unlock_module() { --lock_count; }
LONG module_lock_count() { return lock_count.load(); }

void set_module_idle_hook(void (*hook)()) { idle_hook = hook; }
void run_module_idle_hook() {
    if (void (*hook)() = idle_hook.load()) hook();
}

}  // namespace com::server
