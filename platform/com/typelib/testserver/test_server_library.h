#pragma once
// The type library of the test server.
#include "platform/com/typelib/description.h"

namespace typelib_test {
const com::typelib_description& test_server_library();
}
