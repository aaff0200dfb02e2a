/*
 * Two hand-made COM objects whose Release only counts down and never deletes, so tests can read
 * references after the runtime is done. counted_dispatch answers a property-get of DISPID_VALUE
 * with a new BSTR of its text. fake_record_info manages test_record values: RecordCreate and
 * RecordDestroy move live_records up and down, RecordClear frees the name and zeroes the record,
 * and RecordCopy clears the target before copying into it.
 */
#pragma once
// Small hand-made objects for the runtime tests: their counts show what the runtime
// did with them.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace com_test {

// An IDispatch whose default property (DISPID_VALUE) is a text; counts references
// instead of deleting itself.
class counted_dispatch final : public IDispatch {
public:
    explicit counted_dispatch(std::u16string value = u"") : value_(std::move(value)) {}
    // Starts at one for the creator's reference. Because Release never deletes, the object must
    // outlive every use the runtime makes of it.
    ULONG references = 1;

    // A successful query AddRefs, so each one raises references by one.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                   EXCEPINFO*, UINT*) override {
        // An empty value makes the object act as if it had no default property. The BSTR placed in
        // result is a new allocation for the caller.
        if (member != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || value_.empty())
            return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_BSTR;
        result->bstrVal = com::alloc_bstr(value_);
        return S_OK;
    }

private:
    std::u16string value_;
};

// Describes the record { BSTR name; LONG number; }; counts live records.
struct test_record {
    // The layout GetSize reports through sizeof, so runtime-allocated storage must match it.
    BSTR name;
    LONG number;
};

class fake_record_info final : public IRecordInfo {
public:
    ULONG references = 1;
    // RecordCreate minus RecordDestroy calls; zero means every record made here was destroyed.
    int live_records = 0;

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IRecordInfo) {
            *out = static_cast<IRecordInfo*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }

    // Overwrites without freeing, so it is only for storage that holds no name yet.
    HRESULT RecordInit(PVOID data) override {
        *static_cast<test_record*>(data) = {nullptr, 0};
        return S_OK;
    }
    HRESULT RecordClear(PVOID data) override {
        auto* record = static_cast<test_record*>(data);
        SysFreeString(record->name);
        *record = {nullptr, 0};
        return S_OK;
    }
    HRESULT RecordCopy(PVOID existing, PVOID copy) override {
        auto* from = static_cast<test_record*>(existing);
        auto* to = static_cast<test_record*>(copy);
        // Clearing first frees the target's old name, so the target must already hold a valid
        // record (name null or a BSTR).
        RecordClear(to);
        to->name = com::alloc_bstr(com::bstr_view(from->name));
        to->number = from->number;
        return S_OK;
    }
    HRESULT GetGuid(GUID* guid) override {
        *guid = GUID_NULL;
        return S_OK;
    }
    HRESULT GetName(BSTR* name) override {
        *name = SysAllocString(u"test_record");
        return S_OK;
    }
    HRESULT GetSize(ULONG* size) override {
        *size = sizeof(test_record);
        return S_OK;
    }
    HRESULT GetTypeInfo(ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetField(PVOID, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetFieldNoCopy(PVOID, LPCOLESTR, VARIANT*, PVOID*) override { return E_NOTIMPL; }
    HRESULT PutField(ULONG, PVOID, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT PutFieldNoCopy(ULONG, PVOID, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetFieldNames(ULONG*, BSTR*) override { return E_NOTIMPL; }
    // Matches only this same instance.
    BOOL IsMatchingType(IRecordInfo* other) override { return other == this; }
    PVOID RecordCreate() override {
        ++live_records;
        return new test_record{nullptr, 0};
    }
    HRESULT RecordCreateCopy(PVOID source, PVOID* copy) override {
        // Made through RecordCreate, so the copy counts as a live record.
        auto* made = static_cast<test_record*>(RecordCreate());
        RecordCopy(source, made);
        *copy = made;
        return S_OK;
    }
    HRESULT RecordDestroy(PVOID data) override {
        // Frees the name before the storage, then lowers the live count.
        RecordClear(data);
        delete static_cast<test_record*>(data);
        --live_records;
        return S_OK;
    }
};

}  // namespace com_test
