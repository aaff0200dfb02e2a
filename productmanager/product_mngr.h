#pragma once
// The product manager: finds the product plug-ins below an installation folder,
// loads them and looks them up by name. Callers hold it by value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "productmanager/IKelbrin.h"
#include "productmanager/kelbrin_export.h"

// The product prefixes of the installation this library belongs to (local) or of the
// copy of libIKelbrin.so the process has loaded (not local). `name` is the product
// folder that holds the asking library. After a LoadProducts they answer its root.
extern "C" KELBRIN_API std::int32_t GetRootPrefix(const char16_t* name, bool local);
extern "C" KELBRIN_API const char16_t* GetProductPrefix(const char16_t* name, bool local);

class ProductMap;

class KELBRIN_API CProductMngr {
public:
    static constexpr std::size_t kPathUnits = 260;
    // The root folder plus "/main.config" and its terminator.
    static constexpr std::size_t kConfigPathUnits = kPathUnits + 13;

    CProductMngr();
    ~CProductMngr();
    // Copies share one map; the last owner frees it.
    CProductMngr(const CProductMngr& other);
    CProductMngr& operator=(const CProductMngr& other);

    // Loads every plug-in below `root` (null: the running program's folder) and sets
    // the prefixes from it.
    void LoadProducts(const char16_t* root);
    // Loads one plug-in library and registers its product under its base name; a
    // name already present keeps its product.
    void LoadProduct(const char16_t* path, const char16_t* fileName);
    // Tells every product that the program ends.
    void UnloadProducts();

    // Every registered product in map order. The first form trusts the caller's array
    // to hold them all; the second writes at most `capacity` and still counts them all.
    void GetProducts(IKelbrin** products, int& count);
    void GetProducts(IKelbrin** products, int& count, std::size_t capacity);
    // The same, only products whose GetInterface(name) is not null.
    void GetProductsWithInterface(const char16_t* name, IKelbrin** products, int& count);
    void GetProductsWithInterface(const char16_t* name, IKelbrin** products, int& count,
                                  std::size_t capacity);
    // The product registered under `name`, case ignored; null when there is none.
    IKelbrin* GetProductPtr(const char16_t* name);
    // The registered names in map order.
    std::vector<std::u16string> GetProductNames() const;

    // "<root>/main.config". The first form needs kConfigPathUnits; the second never
    // writes past `capacity` and writes an empty text when the path does not fit.
    void GetConfigPath(char16_t* path);
    void GetConfigPath(char16_t* path, std::size_t capacity);

private:
    // Scans one folder (null: the root) for plug-ins whose name begins `filter`.
    void _LoadProducts(const char16_t* dir, const char16_t* filter);
    void release_map();

    ProductMap* m_pProducts;
    char16_t m_szRoot[kPathUnits];
};
