#include <atomic>

#include "platform/com/server/object.h"

namespace com::server {

namespace {
// One count per binary: every module links its own copy of this file.
std::atomic<LONG> lock_count{0};
}  // namespace

void lock_module() { ++lock_count; }
void unlock_module() { --lock_count; }
LONG module_lock_count() { return lock_count.load(); }

}  // namespace com::server
