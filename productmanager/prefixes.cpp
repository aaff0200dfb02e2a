// The prefix cache of this copy of the library and how it is filled.
#include "productmanager/prefixes.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/process/process.h"
#include "platform/text/text.h"
#include "productmanager/prefix_hash.h"
#include "productmanager/product_mngr.h"

namespace kelbrin {
namespace {

constexpr std::size_t kProductPrefixUnits = 256;
constexpr std::size_t kPatternUnits = 259;
constexpr const char* kLibraryFile = "libIKelbrin.so";
constexpr std::u16string_view kLibraryStem = u"libIKelbrin";

// One per loaded copy of the library; zero until first set.
std::int32_t m_nRootPrefix = 0;
char16_t m_szProductPrefix[kProductPrefixUnits] = {};

void store(std::int32_t root, const char16_t* product) {
    m_nRootPrefix = root;
    if (product == m_szProductPrefix) return;
    if (product == nullptr ||
        platform::text::format_to(m_szProductPrefix, kProductPrefixUnits, u"%s", product) < 0) {
        // A prefix that does not fit would name another installation's objects.
        m_szProductPrefix[0] = u'\0';
    }
}

// The installation folder of this copy: the path of the library cut before
// "<name>/libIKelbrin", or the library's own folder when it does not lie there.
void resolve_locally(const char16_t* name) {
    static const int anchor = 0;
    const auto library = platform::process::module_path_of(&anchor);
    if (!library) return;
    std::u16string path = platform::text::to_upper(platform::text::utf8_to_utf16(library->string()));
    std::u16string pattern(name != nullptr ? name : u"");
    pattern.append(u"/").append(kLibraryStem);
    pattern = platform::text::to_upper(pattern);
    const auto found = pattern.size() <= kPatternUnits ? path.find(pattern) : std::u16string::npos;
    if (found != std::u16string::npos) {
        path.resize(found);
    } else {
        path = platform::text::to_upper(platform::text::utf8_to_utf16(library->parent_path().string()));
        if (path.empty() || path.back() != u'/') path.push_back(u'/');
    }
    SetRoot(path);
}

// Asks the copy of the library that the process loaded by its usual name.
void resolve_through_loaded_copy(const char16_t* name) {
    const auto copy = platform::process::Library::find_loaded(kLibraryFile);
    using RootFn = std::int32_t (*)(const char16_t*, bool);
    using ProductFn = const char16_t* (*)(const char16_t*, bool);
    const auto root = reinterpret_cast<RootFn>(copy.symbol("GetRootPrefix"));
    const auto product = reinterpret_cast<ProductFn>(copy.symbol("GetProductPrefix"));
    if (root == nullptr || product == nullptr) return;
    const std::int32_t number = root(name, true);
    store(number, product(name, true));
}

void resolve(const char16_t* name, bool local) {
    if (m_nRootPrefix != 0) return;
    if (local) {
        resolve_locally(name);
    } else {
        resolve_through_loaded_copy(name);
    }
}

}  // namespace

std::recursive_mutex& process_lock() {
    static std::recursive_mutex lock;
    return lock;
}

void SetRoot(std::u16string_view folder) {
    const InstallationPrefixes prefixes = prefixes_of(folder);
    store(prefixes.root, prefixes.product.c_str());
}

}  // namespace kelbrin

extern "C" std::int32_t GetRootPrefix(const char16_t* name, bool local) {
    std::lock_guard lock(kelbrin::process_lock());
    kelbrin::resolve(name, local);
    return kelbrin::m_nRootPrefix;
}

extern "C" const char16_t* GetProductPrefix(const char16_t* name, bool local) {
    std::lock_guard lock(kelbrin::process_lock());
    kelbrin::resolve(name, local);
    return kelbrin::m_szProductPrefix;
}
