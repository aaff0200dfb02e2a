#pragma once
// The server module built for the activation tests (com_test_server.so).
#include "platform/com/unknown.h"

namespace com_test {

inline constexpr CLSID CLSID_Counter = com::guid("{6A1F3E52-0B7C-4D1E-9C35-2F7D8B41A0C6}");
inline constexpr IID IID_ICounter = com::guid("{6A1F3E53-0B7C-4D1E-9C35-2F7D8B41A0C6}");
inline constexpr GUID APPID_TestServer = com::guid("{6A1F3E54-0B7C-4D1E-9C35-2F7D8B41A0C6}");
inline constexpr const char16_t* counter_progid = u"QuorvexComTest.Counter.1";
inline constexpr const char16_t* counter_vi_progid = u"QuorvexComTest.Counter";
inline constexpr const char* server_file_name = "com_test_server.so";

struct ICounter : IUnknown {
    static constexpr const IID& iid() { return IID_ICounter; }
    virtual HRESULT Increment(LONG* value) = 0;
    // The module's lock count as the module sees it.
    virtual HRESULT ModuleLocks(LONG* count) = 0;
    // Fails with E_FAIL and an error object holding `description`.
    virtual HRESULT Fail(LPCOLESTR description) = 0;

protected:
    ~ICounter() = default;
};

}  // namespace com_test
