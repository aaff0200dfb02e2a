#pragma once
// How agent methods hand an engine failure to automation callers: the failure's text
// becomes the description of the thread's error object, and the method returns E_FAIL.
//
//     catch (const bf::cdp_error& e) {
//         report_error(e.what());
//         return E_FAIL;
//     }
#include <string_view>

// `message` is a narrow (UTF-8) text. Only the description is set: no interface GUID,
// no source, no help file or context.
void report_error(std::string_view message);
