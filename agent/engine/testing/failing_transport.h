#pragma once
// A transport that passes everything to libcurl except one chosen step, which fails
// with a chosen system error code.
#include <memory>

#include "platform/http/http.h"

namespace bf::testing {

enum class failing_step {
    none,
    open,
    connect,
    set_receive_timeout,
    open_request,
    add_headers,
    send,
    query_data_available,
    read,        // fails after taking the data
    read_stuck,  // fails and leaves the data where it is, every time
};

std::shared_ptr<platform::http::Transport> failing_transport(failing_step step, unsigned error);

}  // namespace bf::testing
