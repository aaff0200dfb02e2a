#pragma once
// A pool entry as a listing gives it, with only the fields the name handling reads.
#include <cstdint>
#include <string>

#include "agent/engine/records.h"

namespace agent_testing {

inline bf::parameters_file stored_entry(std::u16string name, std::int64_t mtime) {
    bf::parameters_file e;
    e.filename = std::move(name);
    e.mtime = mtime;
    return e;
}

}  // namespace agent_testing
