#include "agent/automation/report_error.h"

#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"
#include "platform/text/text.h"

void report_error(std::string_view message) {
    com::com_ptr<ICreateErrorInfo> error;
    if (FAILED(CreateErrorInfo(error.put()))) return;
    std::u16string description = platform::text::utf8_to_utf16(message);
    error->SetDescription(description.data());
    if (auto info = error.as<IErrorInfo>()) SetErrorInfo(0, info.get());
}
