#pragma once
// The module object of libcommunicator.so: its object map (COSInfo, CAgent, CConfig),
// class factories, lock count and registration.
#include <optional>
#include <vector>

#include "platform/com/server/module.h"

class CCommunicatorModule {
  public:
    using object_map_builder = std::vector<com::server::object_map_entry> (*)();

    // Builds the module's state. A failure does not throw: it leaves the module
    // uninitialised, and then every entry point but can_unload_now fails with
    // E_UNEXPECTED. `object_map` is replaceable for tests of a failing start.
    explicit CCommunicatorModule(object_map_builder object_map = &communicator_object_map);
    CCommunicatorModule(const CCommunicatorModule&) = delete;
    CCommunicatorModule& operator=(const CCommunicatorModule&) = delete;

    bool initialised() const { return server_.has_value(); }

    HRESULT get_class_object(REFCLSID clsid, REFIID riid, void** out);
    HRESULT can_unload_now() const;
    // Both run with the calling thread switched to the system default locale and put
    // its own locale back afterwards, whatever the outcome.
    HRESULT register_server();
    HRESULT unregister_server();

    // COSInfo, CAgent, CConfig, in this order.
    static std::vector<com::server::object_map_entry> communicator_object_map();

  private:
    // Kept inside this object: registration names the file that holds the module object,
    // so a module object defined in the library must not live on the heap.
    std::optional<com::server::module> server_;
};
