#pragma once
#include <rpc/rpc.h>

namespace configservice {

// The dispatchers of the configuration interface and of its ping version. Unlike
// generated ones, they free what a request that fails to decode left allocated.
void dispatch_config(struct svc_req* request, SVCXPRT* transport);
void dispatch_ping(struct svc_req* request, SVCXPRT* transport);

}  // namespace configservice
