// The test server module: one class, TestWidget, with two dual interfaces, a record,
// connection points and aggregation, dispatched from its embedded type library.
#include <new>
#include <stdexcept>
#include <string>

#include "platform/com/error_info.h"
#include "platform/com/server/connection_points.h"
#include "platform/com/server/module.h"
#include "platform/com/server/object.h"
#include "platform/com/typelib/class_info.h"
#include "platform/com/typelib/dispatch.h"
#include "platform/com/typelib/record_info.h"
#include "platform/com/typelib/testserver/test_server.h"
#include "platform/com/typelib/testserver/test_server_library.h"

namespace typelib_test {

namespace {

// Combines IDispatch implementations for both dual interfaces, IProvideClassInfo and a connection
// point container. The dispatch and class info parts are keyed on the library id, and the
// lifecycle test shows that they fail once that library is unregistered.
class CTestWidget final
    : public com::server::object<CTestWidget, com::dispatch_impl<ITestWidget, LIBID_TypelibTest>,
                                 com::dispatch_impl<ITestExtra, LIBID_TypelibTest>,
                                 com::provide_class_info_impl<LIBID_TypelibTest, CLSID_TestWidget>,
                                 com::server::connection_point_container> {
  public:
    static const CLSID& class_id() { return CLSID_TestWidget; }
    static std::u16string friendly_name() { return u"TestWidget Object"; }
    static com::server::class_registration registration() {
        com::server::class_registration r;
        r.clsid = CLSID_TestWidget;
        // The progid is the name the tests pass to create_instance. with_appid is set false.
        r.progid = test_widget_progid;
        r.version_independent_progid = test_widget_vi_progid;
        r.libid = LIBID_TypelibTest;
        r.with_appid = false;
        return r;
    }

    // Each connection point is added at construction. No member fires on either one, so advised
    // sinks are held but never called.
    CTestWidget() {
        add_connection_point(IID_IPropertyNotifySink);
        add_connection_point(DIID__ITestWidgetEvents);
    }

    HRESULT Echo(BSTR text, BSTR* result) override {
        if (!result) return E_POINTER;
        *result = com::alloc_bstr(com::bstr_view(text));
        return *result ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Add(int a, LONG b, LONGLONG* sum) override {
        if (!sum) return E_POINTER;
        *sum = LONGLONG{a} + b;
        return S_OK;
    }
    HRESULT get_Name(BSTR* value) override {
        if (!value) return E_POINTER;
        *value = name_.copy();
        return S_OK;
    }
    HRESULT put_Name(BSTR value) override {
        name_ = com::bstr(com::bstr_view(value));
        return S_OK;
    }
    HRESULT get_Count(LONG* value) override {
        if (!value) return E_POINTER;
        *value = count_;
        return S_OK;
    }
    HRESULT put_Count(LONG value) override {
        count_ = value;
        return S_OK;
    }
    HRESULT get_Total(LONGLONG* value) override {
        if (!value) return E_POINTER;
        *value = total_;
        return S_OK;
    }
    HRESULT put_Total(LONGLONG value) override {
        total_ = value;
        return S_OK;
    }
    // For "ab cde" the space is at 2, so head is "ab" and rest is 6 - 2 - 1 = 3. With no space,
    // substr(0, npos) makes head the whole text and rest is 0.
    HRESULT Split(BSTR text, BSTR* head, LONG* rest) override {
        if (!head || !rest) return E_POINTER;
        const std::u16string_view view = com::bstr_view(text);
        const std::size_t space = view.find(u' ');
        const std::u16string_view first = view.substr(0, space);
        *head = com::alloc_bstr(first);
        *rest = space == std::u16string_view::npos ? 0 : static_cast<LONG>(view.size() - space - 1);
        return S_OK;
    }
    // Label is a new BSTR that the caller must free. Id has every bit set, which is the largest
    // ULONGLONG.
    HRESULT GetPoint(TestPoint* point) override {
        if (!point) return E_POINTER;
        point->Label = com::alloc_bstr(u"origin-" + name_.str());
        point->X = count_;
        point->Priority = 7;
        point->Size = total_;
        point->Id = ~ULONGLONG{0};
        return S_OK;
    }
    // Fills a local TestPoint, copies it through the registered library's IRecordInfo, then frees
    // the local Label on every path after GetPoint. On success the VARIANT owns the copy, and
    // detach passes it the info reference without an extra AddRef.
    HRESULT GetPointVariant(VARIANT* point) override {
        if (!point) return E_POINTER;
        VariantInit(point);
        TestPoint filled{};
        HRESULT hr = GetPoint(&filled);
        if (FAILED(hr)) return hr;
        com::com_ptr<IRecordInfo> info;
        hr = GetRecordInfoFromGuids(LIBID_TypelibTest, test_library_major, test_library_minor,
                                    test_library_lcid, GUID_TestPoint, info.put());
        void* copy = nullptr;
        if (SUCCEEDED(hr)) hr = info->RecordCreateCopy(&filled, &copy);
        SysFreeString(filled.Label);  // the VARIANT holds a copy, or nothing
        if (FAILED(hr)) return hr;
        point->vt = VT_RECORD;
        point->pvRecord = copy;
        point->pRecInfo = info.detach();
        return S_OK;
    }
    // value.vt is printed as a decimal number. A VT_I4 (3) holding 5 becomes "3:5". A value that
    // cannot be converted to BSTR returns VariantChangeType's error.
    HRESULT Describe(VARIANT value, BSTR* text) override {
        if (!text) return E_POINTER;
        com::variant as_text;
        const HRESULT hr = VariantChangeType(&as_text, &value, 0, VT_BSTR);
        if (FAILED(hr)) return hr;
        *text = com::alloc_bstr(platform::text::format(u"%d:", value.vt) +
                                std::u16string(com::bstr_view(as_text.bstrVal)));
        return S_OK;
    }
    HRESULT Fail(BSTR text) override {
        // SysStringLen gives 0 for a null BSTR too, so both null and empty text return E_NOTIMPL.
        if (SysStringLen(text) == 0) return E_NOTIMPL;
        // A member that throws, as a careless one might.
        const std::u16string_view what = com::bstr_view(text);
        if (what == u"throw out of memory") throw std::bad_alloc();
        if (what.starts_with(u"throw "))
            throw std::runtime_error(platform::text::utf16_to_utf8(what.substr(6)));
        com::error_details details;
        details.description = com::bstr_view(text);
        return com::report_error(E_FAIL, details);
    }
    HRESULT get_Extra(ITestExtra** extra) override {
        if (!extra) return E_POINTER;
        // Goes through this object's own QueryInterface, so the returned pointer carries a
        // reference.
        return QueryInterface(IID_ITestExtra, reinterpret_cast<void**>(extra));
    }
    // The point is read and never changed. Label "a", X 2 and dx 3 give "a:5".
    HRESULT MovePoint(TestPoint* point, LONG dx, BSTR* text) override {
        if (!point || !text) return E_POINTER;
        *text = com::alloc_bstr(std::u16string(com::bstr_view(point->Label)) +
                                platform::text::format(u":%d", point->X + dx));
        return S_OK;
    }

    HRESULT get_Version(BSTR* value) override {
        if (!value) return E_POINTER;
        *value = SysAllocString(u"1.0");
        return S_OK;
    }
    HRESULT Twice(LONG* value) override {
        if (!value) return E_POINTER;
        *value *= 2;
        return S_OK;
    }

  private:
    com::bstr name_;
    LONG count_ = 0;
    LONGLONG total_ = 0;
};

}  // namespace

// module is a function-local static with a single CTestWidget entry. The immediately invoked
// lambda runs once, on the first call, to hook library registration into the module.
// register_entries registers the description with the module's path, and any other mode
// unregisters it.
com::server::module& test_module() {
    static com::server::module module({com::server::object_entry<CTestWidget>()});
    static const bool configured = [] {
        module.set_extra_registration([](com::server::registrar_mode mode) {
            return mode == com::server::registrar_mode::register_entries
                       ? com::register_type_library(test_server_library(), module.path())
                       : com::unregister_type_library(test_server_library());
        });
        return true;
    }();
    (void)configured;
    return module;
}

}  // namespace typelib_test

QUORVEX_COM_MODULE_EXPORTS(typelib_test::test_module())

extern "C" __attribute__((visibility("default"))) const com::typelib_description* QuorvexTypeLib(
    int index) {
    // Only index 1 yields the library description. Every other index gives null.
    return index == 1 ? &typelib_test::test_server_library() : nullptr;
}
