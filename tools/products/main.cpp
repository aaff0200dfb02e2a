// products [ROOT]: shows which products an installation offers and its prefixes.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/text/text.h"
#include "productmanager/product_mngr.h"

namespace {

using platform::text::utf16_to_utf8;
using platform::text::utf8_to_utf16;

// A null pointer prints as an empty string instead of being converted.
std::string text(const char16_t* value) { return value != nullptr ? utf16_to_utf8(value) : ""; }

}  // namespace

int main(int argc, char** argv) {
    // No argument uses the default root, one names the root, and more is a usage error with exit
    // code 2.
    if (argc > 2) {
        std::fprintf(stderr, "usage: products [ROOT]\n");
        return 2;
    }
    std::u16string root;
    if (argc == 2) {
        std::error_code error;
        // The error_code overload does not throw; a missing or unreadable path returns false and
        // is reported as no such folder.
        if (!std::filesystem::is_directory(argv[1], error)) {
            std::fprintf(stderr, "products: %s: no such folder\n", argv[1]);
            return 1;
        }
        root = utf8_to_utf16(argv[1]);
        // At most kPathUnits - 1 UTF-16 units are accepted, the limit the message prints.
        if (root.size() >= CProductMngr::kPathUnits) {
            std::fprintf(stderr, "products: %s: path longer than %zu units\n", argv[1],
                         CProductMngr::kPathUnits - 1);
            return 1;
        }
    }
    CProductMngr manager;
    manager.LoadProducts(argc == 2 ? root.c_str() : nullptr);

    char16_t config[CProductMngr::kConfigPathUnits];
    manager.GetConfigPath(config, std::size(config));
    std::printf("root prefix: %d\n", GetRootPrefix(nullptr, true));
    std::printf("product prefix: %s\n", text(GetProductPrefix(nullptr, true)).c_str());
    std::printf("configuration: %s\n", text(config).c_str());
    for (const auto& name : manager.GetProductNames()) {
        IKelbrin* product = manager.GetProductPtr(name.c_str());
        // A product counts as having pages when its "html" interface lookup returns a non-null
        // pointer.
        const bool pages = product->GetInterface(u"html") != nullptr;
        std::printf("%s\t%s\t%s\n", utf16_to_utf8(name).c_str(), text(product->GetName()).c_str(),
                    pages ? "pages" : "no pages");
    }
    // A failed flush of stdout gives exit code 1, so a lost write is not reported as success.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
