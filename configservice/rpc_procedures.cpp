// The remote procedures of the configuration interface, answered by config_service.
#include "configservice/rpc_procedures.h"

#include <cstdlib>
#include <cstring>

#include "configaccess/shared_config.h"
#include "configaccess/wire_text.h"

namespace {

// Set by serve_procedures_from before serving; each procedure below dereferences it without a
// check.
configservice::config_service* g_service = nullptr;

using sarvex::from_wire;

// Puts a text into a result; the run time frees it with the C allocator.
bool set_text(const std::optional<std::u16string>& text, config_optional_text& out) {
    // Null means no text, and also what the result holds if building it fails.
    out = nullptr;
    if (!text) return true;
    out = static_cast<config_text*>(std::calloc(1, sizeof(config_text)));
    // Zeroed memory keeps members that to_wire_result does not fill null, so freeing the result
    // stays sound after a failure.
    return out != nullptr && sarvex::to_wire_result(*text, *out);
}

}  // namespace

namespace configservice {
void serve_procedures_from(config_service* service) { g_service = service; }
}  // namespace configservice

extern "C" {

bool_t rpcreloadconfiguration_1_svc(void*, struct svc_req*) {
    // reload has no result, so the call always reports success.
    g_service->reload();
    return TRUE;
}

bool_t rpcgetfilepath_1_svc(config_text product, config_text file, config_text_result* result, struct svc_req*) {
    const auto answer = g_service->file_path(from_wire(product), from_wire(file));
    result->result = answer.result;
    return set_text(answer.text, result->text);
}

bool_t rpcgetproductvalue_1_svc(config_text product, config_text config, config_text section, config_text key,
                                config_text_result* result, struct svc_req*) {
    const auto answer = g_service->get_value(from_wire(product), from_wire(config), from_wire(section),
                                             from_wire(key));
    result->result = answer.result;
    return set_text(answer.text, result->text);
}

bool_t rpcsetproductvalue_1_svc(config_text product, config_text config, config_text section, config_text key,
                                config_text value, int* result, struct svc_req*) {
    *result = g_service->set_value(from_wire(product), from_wire(config), from_wire(section), from_wire(key),
                                   from_wire(value));
    return TRUE;
}

bool_t rpcreadproductfile_1_svc(config_text product, config_text file, config_file_result* result,
                                struct svc_req*) {
    auto answer = g_service->read_file(from_wire(product), from_wire(file));
    result->result = answer.result;
    // Cleared first, so a missing file sends result 0 with null data and size 0.
    result->size = 0;
    result->data = nullptr;
    if (!answer.data) return TRUE;
    result->data = static_cast<config_bytes*>(std::calloc(1, sizeof(config_bytes)));
    // FALSE leads to a system error reply; serve then frees what was allocated so far along with
    // the result.
    if (result->data == nullptr) return FALSE;
    // One byte at least, so that an empty file still has an array to send.
    result->data->config_bytes_val = static_cast<char*>(std::malloc(answer.data->size() + 1));
    if (result->data->config_bytes_val == nullptr) return FALSE;
    // memcpy is skipped for an empty file, whose vector may have no buffer.
    if (!answer.data->empty())
        std::memcpy(result->data->config_bytes_val, answer.data->data(), answer.data->size());
    result->data->config_bytes_len = static_cast<u_int>(answer.data->size());
    result->size = static_cast<int>(answer.data->size());
    return TRUE;
}

bool_t rpcwriteproductfile_1_svc(config_text product, config_text file, int size, config_bytes data, int* result,
                                 struct svc_req*) {
    // The array is what arrived; a size that disagrees with it is not trusted.
    if (size < 0 || static_cast<u_int>(size) != data.config_bytes_len) {
        *result = 0;
        // A size that disagrees is answered with result 0 as a normal reply, not as a call error.
        return TRUE;
    }
    *result = g_service->write_file(from_wire(product), from_wire(file), data.config_bytes_val, data.config_bytes_len);
    return TRUE;
}

// Ping only proves that the service answers.
bool_t rpcping_100_svc(void*, struct svc_req*) { return TRUE; }

}  // extern "C"
