#pragma once
#include "configservice/config_service.h"

namespace configservice {

// The service that the remote procedures answer from; set before serving.
void serve_procedures_from(config_service* service);

}  // namespace configservice
