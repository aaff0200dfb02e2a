#include "agent/free_destination.h"

#include <filesystem>
#include <system_error>

#include "platform/text/text.h"

std::string destination_taken(std::u16string_view path) {
    const std::string native = platform::text::utf16_to_utf8(path);
    std::error_code error;
    // The link itself: a dangling one would still be followed by the write.
    const std::filesystem::file_status status = std::filesystem::symlink_status(native, error);
    if (status.type() == std::filesystem::file_type::not_found) return {};
    if (error) return "cannot tell whether " + native + " exists: " + error.message();
    return native + " exists and is not replaced";
}
