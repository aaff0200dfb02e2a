// A product plug-in for the tests, built in four kinds: with pages, without pages,
// with a factory that returns null, and without a factory. Its name is the base name
// of the file it was loaded from, so one build serves under many names.
#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "productmanager/IKelbrin.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int g_unloads = 0;
int g_factory_calls = 0;
std::string g_directory_at_load;

std::u16string own_name() {
    Dl_info info{};
    static const int anchor = 0;
    if (::dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr) return u"?";
    std::string name = info.dli_fname;
    name = name.substr(name.rfind('/') + 1);
    if (name.size() > 3) name.resize(name.size() - 3);
    return std::u16string(name.begin(), name.end());  // test names are ASCII
}

class Pages final : public IPageHandler {
public:
    bool Attach(GtkWidget*) override { return true; }
    bool Reserved1() override { return false; }
    bool OnPageLoaded(const char16_t*, IDispatch*) override { return true; }
    bool OnBeforeNavigate(const char16_t*, IDispatch*) override { return true; }
    void OnCheckbox(const char16_t*, bool) override {}
    void OnClick(const char16_t*) override {}
    void OnCallback(std::uintptr_t, std::intptr_t) override {}
    void OnCallback2(std::uintptr_t, std::intptr_t) override {}
    void OnPulse() override {}
    void OnCommandLine(const char16_t*) override {}
    void OnForwardedCommandLine(const char16_t*) override {}
    bool Reserved11() override { return false; }
    void OnCloseRequest() override {}
    bool OnPreTranslate(ProductMessage*) override { return false; }
};

class Product final : public IKelbrin {
public:
    Product() : name_(own_name()) {}
    bool Activate(const char16_t*) override { return true; }
    void* GetInterface(const char16_t* name) override {
#ifdef TEST_PLUGIN_PAGES
        if (name != nullptr && std::u16string_view(name) == u"html") return &pages_;
#else
        (void)name;
#endif
        return nullptr;
    }
    const char16_t* GetName() override { return name_.c_str(); }
    bool Reserved3() override { return false; }
    bool Reserved4() override { return false; }
    bool Reserved5() override { return false; }
    bool Unload() override {
        ++g_unloads;
        return true;
    }

private:
    std::u16string name_;
    Pages pages_;
};

}  // namespace

PLUGIN_EXPORT int TestPluginUnloads() { return g_unloads; }
PLUGIN_EXPORT int TestPluginFactoryCalls() { return g_factory_calls; }
PLUGIN_EXPORT const char* TestPluginDirectoryAtLoad() { return g_directory_at_load.c_str(); }

#ifndef TEST_PLUGIN_NOFACTORY
PLUGIN_EXPORT IKelbrin* GetProduct() {
    ++g_factory_calls;
    char buffer[4096];
    g_directory_at_load = ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
#ifdef TEST_PLUGIN_NULLFACTORY
    return nullptr;
#else
    static Product product;  // lives as long as the library, never deleted
    return &product;
#endif
}
#endif
