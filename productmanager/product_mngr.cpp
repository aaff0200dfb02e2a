/*
 * Finds product plug-ins under an installation folder, loads them and keeps them in a name map
 * that copies of a manager share. LoadProducts fixes the root, replaces the process-wide prefix
 * cache through SetRoot, and walks the tree under the process lock. Inside each folder, files that
 * is_plugin_file accepts for that folder's name are loaded and their GetProduct is called. The map
 * is freed with its last owner, while products and libraries stay loaded.
 */
#include "productmanager/product_mngr.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/process/process.h"
#include "platform/text/text.h"
#include "productmanager/prefixes.h"
#include "productmanager/product_map.h"
#include "productmanager/scan_rule.h"

namespace fs = std::filesystem;
using platform::text::utf16_to_utf8;
using platform::text::utf8_to_utf16;

namespace {

// Copies `text` when it fits with its terminator; a cut path could name another file.
bool copy_path(char16_t (&target)[CProductMngr::kPathUnits], std::u16string_view text) {
    // A text of exactly kPathUnits units is refused too, because its terminator would not fit.
    if (text.size() >= CProductMngr::kPathUnits) return false;
    std::copy(text.begin(), text.end(), target);
    target[text.size()] = u'\0';
    return true;
}

// Puts the process's current directory back when the scan ends, however it ends.
class CurrentDirectoryKeeper {
public:
    // error_ is declared before saved_, so it exists when current_path writes to it. When reading
    // fails, the destructor leaves the directory alone.
    CurrentDirectoryKeeper() : saved_(fs::current_path(error_)) {}
    ~CurrentDirectoryKeeper() {
        if (error_) return;
        std::error_code ignored;
        fs::current_path(saved_, ignored);
    }
    CurrentDirectoryKeeper(const CurrentDirectoryKeeper&) = delete;
    CurrentDirectoryKeeper& operator=(const CurrentDirectoryKeeper&) = delete;

private:
    std::error_code error_;
    fs::path saved_;
};

struct Entry {
    std::u16string name;
    bool folder = false;
};

// The entries of `dir` worth a look: no name beginning with '.', no linked folders
// (a link to a parent would recurse without end), nothing but folders and regular
// files (opening a pipe as a library would block). Sorted by name, case ignored,
// so that which of two equal names wins does not depend on the file system.
std::vector<Entry> list_folder(const std::u16string& dir) {
    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator it(fs::path(utf16_to_utf8(dir)), error);
    if (error) return entries;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code ignored;
        const auto own = it->symlink_status(ignored);
        // symlink_status looks at the entry itself, so a link to a folder is skipped, while a link
        // to a regular file counts as a file through status.
        if (fs::is_directory(own)) {
            entries.push_back({utf8_to_utf16(name), true});
        } else if (fs::is_regular_file(it->status(ignored))) {
            entries.push_back({utf8_to_utf16(name), false});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int order = platform::text::compare_no_case(a.name, b.name);
        // Names that are equal with case ignored, such as "a.so" and "A.so", fall back to a plain
        // unit comparison, so their order stays fixed.
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return entries;
}

}  // namespace

CProductMngr::CProductMngr() : m_pProducts(new ProductMap), m_szRoot{} {}

CProductMngr::~CProductMngr() { release_map(); }

CProductMngr::CProductMngr(const CProductMngr& other) : m_pProducts(other.m_pProducts), m_szRoot{} {
    m_pProducts->owners.fetch_add(1, std::memory_order_relaxed);
    std::copy(std::begin(other.m_szRoot), std::end(other.m_szRoot), m_szRoot);
}

CProductMngr& CProductMngr::operator=(const CProductMngr& other) {
    if (this == &other) return *this;
    // The owner is added before the old map is released, so assigning from a manager that shares
    // this map never lets its count reach zero.
    other.m_pProducts->owners.fetch_add(1, std::memory_order_relaxed);
    release_map();
    m_pProducts = other.m_pProducts;
    std::copy(std::begin(other.m_szRoot), std::end(other.m_szRoot), m_szRoot);
    return *this;
}

void CProductMngr::release_map() {
    if (m_pProducts->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) delete m_pProducts;
    m_pProducts = nullptr;
}

void CProductMngr::LoadProducts(const char16_t* root) {
    // The current directory belongs to the whole process. The keeper is made after the lock, so it
    // restores the directory before the lock is released.
    std::lock_guard lock(kelbrin::process_lock());
    const CurrentDirectoryKeeper keeper;
    if (root != nullptr) {
        if (!copy_path(m_szRoot, root)) return;
    } else {
        std::u16string folder = utf8_to_utf16(platform::process::program_folder());
        if (!folder.empty()) folder.pop_back();  // cut at the last separator
        if (!copy_path(m_szRoot, folder)) return;
    }
    // A root that does not fit has already returned, leaving m_szRoot and the cache unchanged.
    // Otherwise the prefixes change even if the scan loads nothing.
    kelbrin::SetRoot(m_szRoot);
    const std::u16string scanRoot(m_szRoot);
    _LoadProducts(scanRoot.c_str(), nullptr);
}

void CProductMngr::_LoadProducts(const char16_t* dir, const char16_t* filter) {
    // Only the top call has no filter, so files lying directly under the root are never loaded.
    // Below it, each file is tested against the name of its own folder.
    const std::u16string folder(dir != nullptr ? dir : m_szRoot);
    for (const Entry& entry : list_folder(folder)) {
        std::u16string path = folder + u"/" + entry.name;
        // A path too long for kPathUnits is skipped, and for a folder this means nothing beneath
        // it is scanned either.
        if (path.size() >= kPathUnits) continue;
        if (entry.folder) {
            _LoadProducts(path.c_str(), entry.name.c_str());
        } else if (filter != nullptr && kelbrin::is_plugin_file(entry.name, filter)) {
            std::error_code error;
            fs::current_path(fs::path(utf16_to_utf8(folder)), error);
            // The current directory is the plug-in's folder while it loads, and the keeper in
            // LoadProducts restores it afterwards.
            if (!error) LoadProduct(path.c_str(), entry.name.c_str());
        }
    }
}

void CProductMngr::LoadProduct(const char16_t* path, const char16_t* fileName) {
    if (path == nullptr || fileName == nullptr) return;
    std::lock_guard lock(kelbrin::process_lock());
    auto library = platform::process::Library::load(fs::path(utf16_to_utf8(path)));
    if (!library.loaded()) return;
    const auto factory = reinterpret_cast<GetProductFunc>(library.symbol(kGetProductExport));
    if (factory == nullptr) return;  // unloaded as `library` goes
    IKelbrin* product = nullptr;
    // A factory that throws counts as giving no product, so the scan goes on.
    try {
        product = factory();
    } catch (...) {
        product = nullptr;
    }
    if (product == nullptr) return;
    library.release();  // products and their libraries live until the process ends
    // emplace keeps the first product under a name, so of names equal with case ignored, the one
    // scanned first wins. The sorted listing fixes that order.
    m_pProducts->products.emplace(std::u16string(kelbrin::product_name_of(fileName)), product);
}

void CProductMngr::UnloadProducts() {
    for (const auto& [name, product] : m_pProducts->products) product->Unload();
}

void CProductMngr::GetProducts(IKelbrin** products, int& count) {
    GetProducts(products, count, m_pProducts->products.size());
}

// count always ends as the number of products, but at most `capacity` are written. For example,
// with 3 products and capacity 2, two are written and count is 3. Null `products` only counts.
void CProductMngr::GetProducts(IKelbrin** products, int& count, std::size_t capacity) {
    count = 0;
    for (const auto& [name, product] : m_pProducts->products) {
        if (products != nullptr && static_cast<std::size_t>(count) < capacity) products[count] = product;
        ++count;
    }
}

void CProductMngr::GetProductsWithInterface(const char16_t* name, IKelbrin** products, int& count) {
    GetProductsWithInterface(name, products, count, m_pProducts->products.size());
}

void CProductMngr::GetProductsWithInterface(const char16_t* name, IKelbrin** products, int& count,
                                            std::size_t capacity) {
    count = 0;
    for (const auto& [key, product] : m_pProducts->products) {
        // A product whose GetInterface gives null for `name` is neither written nor counted.
        if (product->GetInterface(name) == nullptr) continue;
        if (products != nullptr && static_cast<std::size_t>(count) < capacity) products[count] = product;
        ++count;
    }
}

IKelbrin* CProductMngr::GetProductPtr(const char16_t* name) {
    if (name == nullptr) return nullptr;
    const auto found = m_pProducts->products.find(std::u16string(name));
    return found != m_pProducts->products.end() ? found->second : nullptr;
}

std::vector<std::u16string> CProductMngr::GetProductNames() const {
    std::vector<std::u16string> names;
    for (const auto& [name, product] : m_pProducts->products) names.push_back(name);
    return names;
}

void CProductMngr::GetConfigPath(char16_t* path) { GetConfigPath(path, kConfigPathUnits); }

void CProductMngr::GetConfigPath(char16_t* path, std::size_t capacity) {
    if (path == nullptr || capacity == 0) return;
    // When format_to fails, as for a path that does not fit `capacity`, the result is an empty
    // string.
    if (platform::text::format_to(path, capacity, u"%s/main.config", m_szRoot) < 0) path[0] = u'\0';
}
