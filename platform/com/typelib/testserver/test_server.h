#pragma once
// The interfaces, records and identifiers of the type library test server
// (libtypelib_testserver.so), shared by the server and its tests.
#include "platform/com/unknown.h"

namespace typelib_test {

inline constexpr GUID LIBID_TypelibTest = com::guid("{6FAD5648-5583-4239-92E4-ACA68713440A}");
inline constexpr CLSID CLSID_TestWidget = com::guid("{9F9AB064-1EE3-43ED-8D9A-1B456E515CD8}");
inline constexpr IID IID_ITestWidget = com::guid("{D644655B-B86A-4D4D-A517-CCE6D702FEBE}");
inline constexpr IID IID_ITestExtra = com::guid("{0FCCF0B4-C44A-4844-A56C-B4199FFAC518}");
inline constexpr IID DIID__ITestWidgetEvents = com::guid("{32879A2E-30C0-47A9-A84C-CC52C5D01586}");
inline constexpr GUID GUID_TestPoint = com::guid("{74BFC59B-6943-422F-AC99-BE3F5589093E}");

inline constexpr WORD test_library_major = 1;
inline constexpr WORD test_library_minor = 0;
inline constexpr LCID test_library_lcid = 0x409;

inline constexpr const char16_t* test_widget_progid = u"TypelibTest.Widget.1";
inline constexpr const char16_t* test_widget_vi_progid = u"TypelibTest.Widget";
inline constexpr const char* test_server_file = "libtypelib_testserver.so";

struct TestPoint {
    BSTR Label;
    LONG X;         // long
    int Priority;   // int
    LONGLONG Size;  // int64
    ULONGLONG Id;   // uint64
};

struct ITestWidget : IDispatch {
    static constexpr const IID& iid() { return IID_ITestWidget; }
    virtual HRESULT Echo(BSTR text, BSTR* result) = 0;
    virtual HRESULT Add(int a, LONG b, LONGLONG* sum) = 0;
    virtual HRESULT get_Name(BSTR* value) = 0;
    virtual HRESULT put_Name(BSTR value) = 0;
    virtual HRESULT get_Count(LONG* value) = 0;
    virtual HRESULT put_Count(LONG value) = 0;
    virtual HRESULT get_Total(LONGLONG* value) = 0;
    virtual HRESULT put_Total(LONGLONG value) = 0;
    // head: the text up to its first space; rest: the length of what follows it.
    virtual HRESULT Split(BSTR text, BSTR* head, LONG* rest) = 0;
    virtual HRESULT GetPoint(TestPoint* point) = 0;
    virtual HRESULT GetPointVariant(VARIANT* point) = 0;
    // "<vt>:<value as text>"
    virtual HRESULT Describe(VARIANT value, BSTR* text) = 0;
    // A text fails with E_FAIL and that text as error description; an empty one with
    // E_NOTIMPL and no error object. "throw out of memory" throws std::bad_alloc,
    // "throw <what>" a std::runtime_error with that text.
    virtual HRESULT Fail(BSTR text) = 0;
    virtual HRESULT get_Extra(struct ITestExtra** extra) = 0;
    // "<Label>:<X + dx>"
    virtual HRESULT MovePoint(TestPoint* point, LONG dx, BSTR* text) = 0;

  protected:
    ~ITestWidget() = default;
};

struct ITestExtra : IDispatch {
    static constexpr const IID& iid() { return IID_ITestExtra; }
    virtual HRESULT get_Version(BSTR* value) = 0;
    // Doubles the value in place.
    virtual HRESULT Twice(LONG* value) = 0;

  protected:
    ~ITestExtra() = default;
};

}  // namespace typelib_test
