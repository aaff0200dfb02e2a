/*
 * Decides from the file and folder names alone whether a file is a product plug-in and derives its
 * product name, comparing the ".so" ending and the folder prefix without regard to case.
 */
#include "productmanager/scan_rule.h"

#include "platform/text/text.h"

namespace kelbrin {
namespace {
constexpr std::u16string_view kEnding = u".so";
}

bool is_plugin_file(std::u16string_view fileName, std::u16string_view folderName) {
    // A name of only ".so", or shorter, has no base name and is never a plug-in.
    if (fileName.size() <= kEnding.size()) return false;
    const auto base = fileName.substr(0, fileName.size() - kEnding.size());
    if (!platform::text::equals_no_case(fileName.substr(base.size()), kEnding)) return false;
    // E.g. "Backup.so" in folder "Back": the base of 6 units is longer than the 4-unit folder
    // name, so it is refused.
    if (folderName.size() < base.size()) return false;
    return platform::text::equals_no_case(folderName.substr(0, base.size()), base);
}

std::u16string_view product_name_of(std::u16string_view fileName) {
    if (fileName.size() > kEnding.size() &&
        platform::text::equals_no_case(fileName.substr(fileName.size() - kEnding.size()), kEnding))
        return fileName.substr(0, fileName.size() - kEnding.size());
    return fileName;
}

}  // namespace kelbrin
