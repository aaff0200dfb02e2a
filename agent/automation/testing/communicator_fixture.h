#pragma once
// A private QUORVEX_HOME and apartment per test, and the built libcommunicator.so
// (next to the test binary) with its entry points.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/module_exports.h"
#include "platform/process/process.h"
#include "platform/registry/testing/temp_home.h"

namespace communicator_testing {

inline std::filesystem::path bin_folder() {
    return std::filesystem::path(platform::process::program_folder());
}

inline std::filesystem::path communicator_path() { return bin_folder() / "libcommunicator.so"; }

// The entry points of the library; it stays loaded for the rest of the run, as COM
// keeps it once a class of it was created.
struct communicator_exports {
    DllGetClassObjectFunction get_class_object = nullptr;
    DllCanUnloadNowFunction can_unload_now = nullptr;
    DllRegisterServerFunction register_server = nullptr;
    DllUnregisterServerFunction unregister_server = nullptr;
};

inline const communicator_exports& exports() {
    static const communicator_exports loaded = [] {
        auto library = platform::process::Library::load(communicator_path());
        communicator_exports e;
        if (!library.loaded()) return e;
        e.get_class_object = reinterpret_cast<DllGetClassObjectFunction>(
            library.symbol(com::dll_get_class_object_name));
        e.can_unload_now =
            reinterpret_cast<DllCanUnloadNowFunction>(library.symbol(com::dll_can_unload_now_name));
        e.register_server = reinterpret_cast<DllRegisterServerFunction>(
            library.symbol(com::dll_register_server_name));
        e.unregister_server = reinterpret_cast<DllUnregisterServerFunction>(
            library.symbol(com::dll_unregister_server_name));
        library.release();
        return e;
    }();
    return loaded;
}

// Each test in its own home and apartment, with nothing registered.
class HomeTest : public platform::registry::testing::TempHomeTest {
  protected:
    void SetUp() override {
        ASSERT_NE(exports().register_server, nullptr) << "cannot load " << communicator_path();
    }
    com::apartment apartment_;
};

// The same, with the library registered in the test's home.
class RegisteredTest : public HomeTest {
  protected:
    void SetUp() override {
        HomeTest::SetUp();
        ASSERT_EQ(exports().register_server(), S_OK);
    }
};

}  // namespace communicator_testing
