#pragma once
// Inside the runtime: whether the calling thread has initialised its apartment.

namespace com::detail {
bool apartment_initialized();
}
