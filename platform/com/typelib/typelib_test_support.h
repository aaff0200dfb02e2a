#pragma once
// Shared by the type library tests: a private QUORVEX_HOME and apartment per test, and
// the test server module.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/typelib/testserver/test_server.h"
#include "platform/process/process.h"

namespace typelib_test {

class TempHome {
  public:
    TempHome() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvex-typelib-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        ::setenv("QUORVEX_HOME", root_.c_str(), 1);
    }
    ~TempHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::filesystem::path& root() const { return root_; }

  private:
    std::filesystem::path root_;
};

inline std::filesystem::path test_server_path() {
    return std::filesystem::path(platform::process::program_folder()) / test_server_file;
}

// Calls DllRegisterServer or DllUnregisterServer of the test server.
inline HRESULT call_test_server(const char* export_name) {
    auto module = platform::process::Library::load(test_server_path());
    if (!module.loaded()) return E_FAIL;
    auto entry = reinterpret_cast<HRESULT (*)()>(module.symbol(export_name));
    return entry ? entry() : E_FAIL;
}

// Whether the test server is mapped into the process at all.
inline bool test_server_mapped() {
    void* handle = ::dlopen(test_server_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    ::dlclose(handle);
    return true;
}

class TypelibTest : public ::testing::Test {
  protected:
    // Idle servers go with the test, and with them the type information they keep: the
    // next test finds no library loaded.
    ~TypelibTest() override { CoFreeUnusedLibraries(); }

    TempHome home_;
    com::apartment apartment_;
};

// With the test server registered.
class RegisteredServerTest : public TypelibTest {
  protected:
    void SetUp() override { ASSERT_EQ(call_test_server("DllRegisterServer"), S_OK); }
};

}  // namespace typelib_test
