/*
 * Routes each call to the configuration interface and to its ping version onto the procedures in
 * rpc_procedures. dispatch_config chooses by procedure number and hands the argument and result
 * types to serve, which decodes the arguments, calls the procedure, replies with its result or a
 * system error, and then frees both the decoded arguments and the result. Procedures without
 * arguments go through serve_void, and an unknown procedure number is answered with svcerr_noproc.
 */
#include "configservice/dispatch.h"

#include "configaccess/shared_config.h"

namespace configservice {
namespace {

// The run time takes every XDR routine as one type; the routines differ in theirs.
template <typename Function>
xdrproc_t xdr(Function function) {
    // Going through a plain function pointer type lets each routine's own pointer type become an
    // xdrproc_t whatever its parameters.
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(function));
}


// Decodes the arguments, runs the procedure, sends its result and frees both. A
// request that does not decode is answered with a decoding error.
template <typename Arguments, typename Result, typename Procedure>
void serve(SVCXPRT* transport, struct svc_req* request, xdrproc_t read_arguments, xdrproc_t write_result,
           Procedure procedure) {
    // Zeroed, so svc_freeargs after a partial decode finds null pointers in the fields decoding
    // never reached.
    Arguments arguments{};
    Result result{};
    if (!svc_getargs(transport, read_arguments, reinterpret_cast<char*>(&arguments))) {
        svc_freeargs(transport, read_arguments, reinterpret_cast<char*>(&arguments));
        svcerr_decode(transport);
        return;
    }
    // A procedure returns false when it could not build its result, such as when an allocation
    // fails; the caller then gets a system error, not a half-filled reply.
    if (procedure(&arguments, &result, request)) {
        svc_sendreply(transport, write_result, reinterpret_cast<char*>(&result));
    } else {
        svcerr_systemerr(transport);
    }
    svc_freeargs(transport, read_arguments, reinterpret_cast<char*>(&arguments));
    // Freed whether it was sent or not, because the procedures allocate the result's texts and
    // arrays.
    xdr_free(write_result, reinterpret_cast<char*>(&result));
}

template <typename Procedure>
void serve_void(SVCXPRT* transport, struct svc_req* request, Procedure procedure) {
    // xdr_void reads nothing, but the call still goes through the run time like any other request
    // before the procedure runs.
    if (!svc_getargs(transport, xdr(xdr_void), nullptr)) {
        svcerr_decode(transport);
        return;
    }
    if (procedure(nullptr, request)) {
        svc_sendreply(transport, xdr(xdr_void), nullptr);
    } else {
        svcerr_systemerr(transport);
    }
}

}  // namespace

void dispatch_config(struct svc_req* request, SVCXPRT* transport) {
    switch (request->rq_proc) {
        case RpcReloadConfiguration:
            serve_void(transport, request, rpcreloadconfiguration_1_svc);
            break;
        case RpcGetFilePath:
            // Each argument struct carries the parameters as arg1 to argN; the lambda spreads them
            // into the procedure's separate parameters.
            serve<rpcgetfilepath_1_argument, config_text_result>(
                transport, request, xdr(xdr_rpcgetfilepath_1_argument), xdr(xdr_config_text_result),
                [](auto* a, auto* r, struct svc_req* q) { return rpcgetfilepath_1_svc(a->arg1, a->arg2, r, q); });
            break;
        case RpcGetProductValue:
            serve<rpcgetproductvalue_1_argument, config_text_result>(
                transport, request, xdr(xdr_rpcgetproductvalue_1_argument), xdr(xdr_config_text_result),
                [](auto* a, auto* r, struct svc_req* q) {
                    return rpcgetproductvalue_1_svc(a->arg1, a->arg2, a->arg3, a->arg4, r, q);
                });
            break;
        case RpcSetProductValue:
            // The result is a plain int, so xdr_free on it releases nothing.
            serve<rpcsetproductvalue_1_argument, int>(
                transport, request, xdr(xdr_rpcsetproductvalue_1_argument), xdr(xdr_int),
                [](auto* a, auto* r, struct svc_req* q) {
                    return rpcsetproductvalue_1_svc(a->arg1, a->arg2, a->arg3, a->arg4, a->arg5, r, q);
                });
            break;
        case RpcReadProductFile:
            serve<rpcreadproductfile_1_argument, config_file_result>(
                transport, request, xdr(xdr_rpcreadproductfile_1_argument), xdr(xdr_config_file_result),
                [](auto* a, auto* r, struct svc_req* q) { return rpcreadproductfile_1_svc(a->arg1, a->arg2, r, q); });
            break;
        case RpcWriteProductFile:
            serve<rpcwriteproductfile_1_argument, int>(
                transport, request, xdr(xdr_rpcwriteproductfile_1_argument), xdr(xdr_int),
                [](auto* a, auto* r, struct svc_req* q) {
                    return rpcwriteproductfile_1_svc(a->arg1, a->arg2, a->arg3, a->arg4, r, q);
                });
            break;
        default:
            svcerr_noproc(transport);
            break;
    }
}

// The ping version has the single procedure RpcPing.
void dispatch_ping(struct svc_req* request, SVCXPRT* transport) {
    if (request->rq_proc == RpcPing) {
        serve_void(transport, request, rpcping_100_svc);
    } else {
        svcerr_noproc(transport);
    }
}

}  // namespace configservice
