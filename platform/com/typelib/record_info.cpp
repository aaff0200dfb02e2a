// IRecordInfo over a record's type information.
#include "platform/com/typelib/record_info.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/task_memory.h"
#include "platform/com/typelib/type_library.h"
#include "platform/text/text.h"

namespace {

class record_info_object;

// Describes one record field: its byte offset into the record buffer, its name and its kind. `vt`
// is one of the scalar types that scalar_size accepts, VT_PTR, or VT_USERDEFINED for a record
// embedded by value.
struct field_layout {
    std::u16string name;
    std::size_t offset = 0;
    VARTYPE vt = VT_EMPTY;  // VT_PTR stands for any pointer the record does not own
    com::com_ptr<IRecordInfo> nested;
    // Points at the object that `nested` holds a reference to, so clear and copy_into can call the
    // nested record's private helpers directly. It stays valid as long as `nested` does.
    record_info_object* nested_object = nullptr;
};

// Gives the bytes a field of this kind occupies. Zero means the kind is unsupported, and create
// rejects such fields with DISP_E_BADVARTYPE. read and write copy exactly this many bytes between
// the field and the VARIANT's llVal storage, so a VT_R4 field moves 4 bytes and a VT_BSTR field
// moves one pointer.
std::size_t scalar_size(VARTYPE vt) {
    switch (vt) {
        case VT_I2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_INT:
        case VT_UI4:
        case VT_R4:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
            return 8;
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
        case VT_PTR:
            return sizeof(void*);
        case VT_VARIANT:
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

// Implements IRecordInfo from a layout built once in create. Every buffer operation walks fields_
// and acts on each field by its offset and vt. Embedded records are handled by their own
// record_info_object, which the field holds through `nested`.
class record_info_object final : public IRecordInfo {
  public:
    static HRESULT create(ITypeInfo* info, record_info_object** out);

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IRecordInfo) {
            *object = static_cast<IRecordInfo*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    // Deleting the object also releases info_ and, through the com_ptrs in fields_, every nested
    // record object.
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // Only zeroes size_ bytes and frees nothing the buffer held. A buffer that still owns strings
    // or interfaces needs RecordClear first.
    HRESULT RecordInit(PVOID data) override {
        if (!data) return E_INVALIDARG;
        std::memset(data, 0, size_);
        return S_OK;
    }
    HRESULT RecordClear(PVOID data) override {
        if (!data) return E_INVALIDARG;
        clear(static_cast<char*>(data));
        return S_OK;
    }
    // Returns early when both pointers are the same buffer, because clearing `copy` would
    // otherwise free the very resources about to be copied.
    HRESULT RecordCopy(PVOID existing, PVOID copy) override {
        if (!existing || !copy) return E_INVALIDARG;
        if (existing == copy) return S_OK;
        clear(static_cast<char*>(copy));
        return copy_into(static_cast<const char*>(existing), static_cast<char*>(copy));
    }
    HRESULT GetGuid(GUID* guid) override {
        if (!guid) return E_INVALIDARG;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetName(BSTR* name) override {
        if (!name) return E_INVALIDARG;
        *name = com::alloc_bstr(name_);
        return S_OK;
    }
    HRESULT GetSize(ULONG* size) override {
        if (!size) return E_INVALIDARG;
        *size = static_cast<ULONG>(size_);
        return S_OK;
    }
    HRESULT GetTypeInfo(ITypeInfo** info) override { return info_.copy_to(info); }

    // Clears `value` first, so whatever the caller left in it is freed. read then fills it with an
    // owned copy.
    HRESULT GetField(PVOID data, LPCOLESTR name, VARIANT* value) override {
        if (!data || !name || !value) return E_INVALIDARG;
        const field_layout* f = find(name);
        if (!f) return DISP_E_UNKNOWNNAME;
        VariantClear(value);
        return read(*f, static_cast<const char*>(data) + f->offset, *value);
    }
    // Returns a VT_BYREF variant that points straight into `data`, so the caller owns nothing and
    // must not clear it. A VT_INT field is reported as VT_I4|VT_BYREF. Nested records and pointers
    // return E_NOTIMPL before `value` is touched.
    HRESULT GetFieldNoCopy(PVOID data, LPCOLESTR name, VARIANT* value, PVOID* field) override {
        if (!data || !name || !value) return E_INVALIDARG;
        const field_layout* f = find(name);
        if (!f) return DISP_E_UNKNOWNNAME;
        char* at = static_cast<char*>(data) + f->offset;
        if (f->vt == VT_USERDEFINED || f->vt == VT_PTR) return E_NOTIMPL;
        VariantClear(value);
        value->vt = static_cast<VARTYPE>(variant_type(f->vt) | VT_BYREF);
        value->byref = at;
        if (field) *field = at;
        return S_OK;
    }
    // The flags argument is ignored. Each value goes through write's conversion.
    HRESULT PutField(ULONG, PVOID data, LPCOLESTR name, VARIANT* value) override {
        if (!data || !name || !value) return E_INVALIDARG;
        const field_layout* f = find(name);
        if (!f) return DISP_E_UNKNOWNNAME;
        return write(*f, static_cast<char*>(data) + f->offset, *value);
    }
    HRESULT PutFieldNoCopy(ULONG, PVOID, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    // With null `names`, only the field count is reported. Otherwise `*count` is the capacity
    // going in and the number written coming out: a capacity of 2 with 5 fields writes the first 2
    // names and sets `*count` to 2.
    HRESULT GetFieldNames(ULONG* count, BSTR* names) override {
        if (!count) return E_INVALIDARG;
        if (!names) {
            *count = static_cast<ULONG>(fields_.size());
            return S_OK;
        }
        const ULONG n = std::min<ULONG>(*count, static_cast<ULONG>(fields_.size()));
        for (ULONG i = 0; i < n; ++i) names[i] = com::alloc_bstr(fields_[i].name);
        *count = n;
        return S_OK;
    }
    // Two record infos match when their GUIDs are equal. Layout and name are not compared.
    BOOL IsMatchingType(IRecordInfo* other) override {
        if (!other) return 0;
        GUID g{};
        return SUCCEEDED(other->GetGuid(&g)) && g == guid_ ? 1 : 0;
    }
    // Allocates at least one byte, so a record of size zero still gets a non-null block. In that
    // case the memset of size_ bytes writes nothing.
    PVOID RecordCreate() override {
        void* data = CoTaskMemAlloc(size_ ? size_ : 1);
        if (data) std::memset(data, 0, size_);
        return data;
    }
    // If copy_into fails partway, RecordDestroy releases the fields it did fill and frees the
    // block, and the caller gets a null copy.
    HRESULT RecordCreateCopy(PVOID source, PVOID* copy) override {
        if (!source || !copy) return E_INVALIDARG;
        *copy = RecordCreate();
        if (!*copy) return E_OUTOFMEMORY;
        const HRESULT hr = copy_into(static_cast<const char*>(source), static_cast<char*>(*copy));
        if (FAILED(hr)) {
            RecordDestroy(*copy);
            *copy = nullptr;
        }
        return hr;
    }
    // Null is accepted as a no-op. The block must come from CoTaskMemAlloc, as RecordCreate's
    // blocks do.
    HRESULT RecordDestroy(PVOID data) override {
        if (!data) return S_OK;
        clear(static_cast<char*>(data));
        CoTaskMemFree(data);
        return S_OK;
    }

  private:
    record_info_object() = default;
    ~record_info_object() = default;

    // Maps VT_INT to VT_I4 only for the VARIANT type tag. The field keeps VT_INT, so scalar_size
    // still gives 4.
    static VARTYPE variant_type(VARTYPE vt) { return vt == VT_INT ? VARTYPE{VT_I4} : vt; }

    // Does a linear, case-insensitive search. If two field names differ only by case, the earlier
    // field wins.
    const field_layout* find(LPCOLESTR name) const {
        for (const field_layout& f : fields_)
            if (platform::text::equals_no_case(f.name, name)) return &f;
        return nullptr;
    }

    // Frees each owned resource and nulls its slot, so the buffer can be reused or freed. Scalar
    // and VT_PTR fields are left as they are. A nested record is cleared in place at its offset.
    void clear(char* data) const {
        for (const field_layout& f : fields_) {
            char* at = data + f.offset;
            switch (f.vt) {
                case VT_BSTR: {
                    BSTR* text = reinterpret_cast<BSTR*>(at);
                    SysFreeString(*text);
                    *text = nullptr;
                    break;
                }
                case VT_VARIANT:
                    VariantClear(reinterpret_cast<VARIANT*>(at));
                    break;
                case VT_DISPATCH:
                case VT_UNKNOWN: {
                    IUnknown** p = reinterpret_cast<IUnknown**>(at);
                    if (*p) (*p)->Release();
                    *p = nullptr;
                    break;
                }
                case VT_USERDEFINED:
                    f.nested_object->clear(at);
                    break;
                default:
                    break;
            }
        }
    }

    // `to` holds nothing to free: it becomes a deep copy of `from`.
    HRESULT copy_into(const char* from, char* to) const {
        // The bulk copy handles scalars and VT_PTR fields, whose pointers end up shared rather
        // than owned. Owned fields are then replaced by fresh copies. The loop keeps going after a
        // failure and returns the last failing HRESULT.
        std::memcpy(to, from, size_);
        HRESULT result = S_OK;
        for (const field_layout& f : fields_) {
            const char* src = from + f.offset;
            char* dst = to + f.offset;
            switch (f.vt) {
                case VT_BSTR: {
                    const BSTR text = *reinterpret_cast<const BSTR*>(src);
                    BSTR& copy = *reinterpret_cast<BSTR*>(dst);
                    copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
                    if (text && !copy) result = E_OUTOFMEMORY;
                    break;
                }
                case VT_VARIANT: {
                    VARIANT* copy = reinterpret_cast<VARIANT*>(dst);
                    // dst holds a bitwise copy of the source variant at this point. Without
                    // VariantInit, VariantCopy would clear it first and free the source's
                    // resources.
                    VariantInit(copy);
                    const HRESULT hr = VariantCopy(copy, reinterpret_cast<const VARIANT*>(src));
                    if (FAILED(hr)) result = hr;
                    break;
                }
                case VT_DISPATCH:
                case VT_UNKNOWN:
                    // The memcpy already placed the same pointer in dst, so only the extra
                    // reference is needed.
                    if (IUnknown* p = *reinterpret_cast<IUnknown* const*>(src)) p->AddRef();
                    break;
                case VT_USERDEFINED: {
                    const HRESULT hr = f.nested_object->copy_into(src, dst);
                    if (FAILED(hr)) result = hr;
                    break;
                }
                default:
                    break;
            }
        }
        return result;
    }

    // Expects `out` to be empty, as GetField ensures. A null BSTR field reads as an empty string.
    // A nested record becomes VT_RECORD with a fresh copy, owned by the variant, plus its own
    // reference on the nested record info. Scalars are copied into the start of the VARIANT's
    // value union.
    HRESULT read(const field_layout& f, const char* at, VARIANT& out) const {
        switch (f.vt) {
            case VT_BSTR: {
                const BSTR text = *reinterpret_cast<const BSTR*>(at);
                out.bstrVal =
                    text ? SysAllocStringLen(text, SysStringLen(text)) : SysAllocString(u"");
                if (!out.bstrVal) return E_OUTOFMEMORY;
                out.vt = VT_BSTR;
                return S_OK;
            }
            case VT_VARIANT:
                return VariantCopy(&out, reinterpret_cast<const VARIANT*>(at));
            case VT_DISPATCH:
            case VT_UNKNOWN:
                out.punkVal = *reinterpret_cast<IUnknown* const*>(at);
                if (out.punkVal) out.punkVal->AddRef();
                out.vt = f.vt;
                return S_OK;
            case VT_USERDEFINED: {
                void* copy = nullptr;
                const HRESULT hr = f.nested->RecordCreateCopy(const_cast<char*>(at), &copy);
                if (FAILED(hr)) return hr;
                out.vt = VT_RECORD;
                out.pvRecord = copy;
                out.pRecInfo = f.nested.get();
                out.pRecInfo->AddRef();
                return S_OK;
            }
            case VT_PTR:
                return DISP_E_BADVARTYPE;
            default:
                out.vt = variant_type(f.vt);
                std::memcpy(&out.llVal, at, scalar_size(f.vt));
                return S_OK;
        }
    }

    // Nested records and pointers cannot be written. For VT_VARIANT, VariantCopyInd follows a
    // byref value, and the copy is made before the old value is cleared, so a failed copy leaves
    // the field unchanged. Other kinds are converted first, so a VT_BSTR "12" written to a VT_I4
    // field stores 12. The old string or interface is released only after the conversion succeeds.
    HRESULT write(const field_layout& f, char* at, const VARIANT& value) {
        if (f.vt == VT_USERDEFINED || f.vt == VT_PTR) return DISP_E_BADVARTYPE;
        if (f.vt == VT_VARIANT) {
            VARIANT copy;
            VariantInit(&copy);
            HRESULT hr = VariantCopyInd(&copy, &value);
            if (FAILED(hr)) return hr;
            VariantClear(reinterpret_cast<VARIANT*>(at));
            *reinterpret_cast<VARIANT*>(at) = copy;
            return S_OK;
        }
        VARIANT converted;
        VariantInit(&converted);
        const HRESULT hr = VariantChangeType(&converted, &value, 0, variant_type(f.vt));
        if (FAILED(hr)) return hr;
        switch (f.vt) {
            case VT_BSTR:
                SysFreeString(*reinterpret_cast<BSTR*>(at));
                break;
            case VT_DISPATCH:
            case VT_UNKNOWN:
                if (IUnknown* old = *reinterpret_cast<IUnknown**>(at)) old->Release();
                break;
            default:
                break;
        }
        // The converted value's resources (text, reference) move into the field.
        std::memcpy(at, &converted.llVal, scalar_size(f.vt));
        return S_OK;
    }

    // Starts at 1 for the creator's reference, which create adopts into its guard.
    std::atomic<ULONG> refs_{1};
    com::com_ptr<ITypeInfo> info_;
    GUID guid_{};
    std::u16string name_;
    std::size_t size_ = 0;
    std::vector<field_layout> fields_;
};

// Copies the TYPEATTR before releasing it, then takes the record size from cbSizeInstance. Fields
// are added in VARDESC order. Any field whose type is unsupported fails the whole call. The guard
// then releases the partly built object along with any nested objects already created. Each
// embedded record type is built recursively into a separate object.
HRESULT record_info_object::create(ITypeInfo* info, record_info_object** out) {
    *out = nullptr;
    TYPEATTR* attr = nullptr;
    HRESULT hr = info->GetTypeAttr(&attr);
    if (FAILED(hr)) return hr;
    const TYPEATTR a = *attr;
    info->ReleaseTypeAttr(attr);
    if (a.typekind != TKIND_RECORD) return E_INVALIDARG;

    record_info_object* self = new record_info_object;
    com::com_ptr<IRecordInfo> guard = com::com_ptr<IRecordInfo>::adopt(self);
    self->info_ = info;
    self->guid_ = a.guid;
    self->size_ = a.cbSizeInstance;
    com::bstr name;
    info->GetDocumentation(MEMBERID_NIL, name.out(), nullptr, nullptr, nullptr);
    self->name_ = name.str();

    for (WORD i = 0; i < a.cVars; ++i) {
        VARDESC* var = nullptr;
        hr = info->GetVarDesc(i, &var);
        if (FAILED(hr)) return hr;
        field_layout f;
        f.offset = var->oInst;
        const TYPEDESC type = var->elemdescVar.tdesc;
        const MEMBERID memid = var->memid;
        info->ReleaseVarDesc(var);

        com::bstr field_name;
        UINT count = 0;
        // Asks for one name only, which for a field is its own name.
        hr = info->GetNames(memid, field_name.out(), 1, &count);
        if (FAILED(hr)) return hr;
        f.name = field_name.str();
        if (type.vt == VT_USERDEFINED) {
            com::com_ptr<ITypeInfo> target;
            hr = info->GetRefTypeInfo(type.hreftype, target.put());
            if (FAILED(hr)) return hr;
            TYPEATTR* target_attr = nullptr;
            hr = target->GetTypeAttr(&target_attr);
            if (FAILED(hr)) return hr;
            const TYPEKIND kind = target_attr->typekind;
            target->ReleaseTypeAttr(target_attr);
            if (kind != TKIND_RECORD) return DISP_E_BADVARTYPE;  // interfaces come by pointer
            record_info_object* nested = nullptr;
            hr = create(target.get(), &nested);
            if (FAILED(hr)) return hr;
            f.nested = com::com_ptr<IRecordInfo>::adopt(nested);
            f.nested_object = nested;
            f.vt = VT_USERDEFINED;
        } else if (type.vt == VT_PTR) {
            f.vt = VT_PTR;
        } else if (scalar_size(type.vt) != 0) {
            f.vt = type.vt;
        } else {
            return DISP_E_BADVARTYPE;
        }
        self->fields_.push_back(std::move(f));
    }
    *out = static_cast<record_info_object*>(guard.detach());
    return S_OK;
}

}  // namespace

// create nulls its output first, so a failed call leaves `*out` null rather than stale.
HRESULT GetRecordInfoFromTypeInfo(ITypeInfo* info, IRecordInfo** out) {
    if (!info || !out) return E_INVALIDARG;
    record_info_object* object = nullptr;
    const HRESULT hr = record_info_object::create(info, &object);
    *out = object;
    return hr;
}

// Loads the registered library by version, with major and minor truncated to WORD. The local
// com_ptrs release the library and type info on return, while the new record info keeps its own
// reference to the type info.
HRESULT GetRecordInfoFromGuids(REFGUID libid, ULONG major, ULONG minor, LCID lcid, REFGUID guid,
                               IRecordInfo** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    com::com_ptr<ITypeLib> lib;
    HRESULT hr =
        LoadRegTypeLib(libid, static_cast<WORD>(major), static_cast<WORD>(minor), lcid, lib.put());
    if (FAILED(hr)) return hr;
    com::com_ptr<ITypeInfo> info;
    hr = lib->GetTypeInfoOfGuid(guid, info.put());
    if (FAILED(hr)) return hr;
    return GetRecordInfoFromTypeInfo(info.get(), out);
}
