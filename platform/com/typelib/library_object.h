#pragma once
// The ITypeLib and ITypeInfo objects built over a description. Internal to the type
// library layer: others reach them through the interfaces.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/com/typelib/description.h"
#include "platform/process/process.h"

namespace com::typelib_internal {

class library_object;

// HREFTYPE of the IDispatch every dispatch interface derives from.
inline constexpr HREFTYPE idispatch_href = 0xFFFFFFFEu;

// One type of a library. Its reference count is the library's: the library and all its
// types live and die together.
class type_info_object final : public ITypeInfo, public IFuncDocumentation {
  public:
    type_info_object(library_object& library, const type_description& description, UINT index);
    type_info_object(const type_info_object&) = delete;
    type_info_object& operator=(const type_info_object&) = delete;

    // Builds the TYPEATTR, FUNCDESCs and VARDESCs; called once all types of the library exist.
    void build();

    const type_description& description() const { return desc_; }
    library_object& library() const { return library_; }
    UINT index() const { return index_; }

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetTypeAttr(TYPEATTR** attr) override;
    HRESULT GetTypeComp(ITypeComp** comp) override;
    HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
    HRESULT GetVarDesc(UINT index, VARDESC** desc) override;
    HRESULT GetNames(MEMBERID memid, BSTR* names, UINT max_names, UINT* count) override;
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override;
    HRESULT GetImplTypeFlags(UINT index, int* flags) override;
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* memids) override;
    HRESULT Invoke(PVOID instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* arg_error) override;
    HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc_string, DWORD* help_context,
                             BSTR* help_file) override;
    HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND kind, BSTR* dll_name, BSTR* entry_name,
                        WORD* ordinal) override;
    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
    HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND kind, PVOID* address) override;
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, PVOID* object) override;
    HRESULT GetMops(MEMBERID memid, BSTR* mops) override;
    HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
    void ReleaseTypeAttr(TYPEATTR* attr) override;
    void ReleaseFuncDesc(FUNCDESC* desc) override;
    void ReleaseVarDesc(VARDESC* desc) override;

    HRESULT GetFuncDocumentation(UINT index, BSTR* name, BSTR* doc_string) override;

    // Record fields carry these MEMBERIDs, in order.
    static constexpr MEMBERID first_field_memid = 0x40000000;

  private:
    TYPEDESC make_typedesc(const type_spec& type);

    library_object& library_;
    const type_description& desc_;
    UINT index_;
    TYPEATTR attr_{};
    std::vector<FUNCDESC> funcs_;
    std::vector<std::vector<ELEMDESC>> func_params_;
    std::vector<VARDESC> vars_;
    std::deque<TYPEDESC> pointed_;  // targets of VT_PTR; a deque keeps their addresses
};

class library_object final : public ITypeLib {
  public:
    // Fails with E_INVALIDARG when the description does not validate. `module` (the one
    // the description lives in) is kept loaded as long as the library lives.
    static HRESULT create(const typelib_description& description, platform::process::Library module,
                          library_object** out);

    const typelib_description& description() const { return desc_; }
    // Null when out of range.
    type_info_object* type_at(UINT index) const;
    type_info_object* type_of_key(const void* cpp_type) const;
    type_info_object* type_named(const char16_t* name) const;
    type_info_object* type_of_href(HREFTYPE ref) const;

    // Tries to take a reference on a library whose count may just have reached zero.
    bool try_add_ref();
    // Called once, when the last reference goes, before the library is destroyed.
    void on_final_release(std::function<void(library_object*)> hook) {
        final_hook_ = std::move(hook);
    }

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    UINT GetTypeInfoCount() override;
    HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override;
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override;
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override;
    HRESULT GetLibAttr(TLIBATTR** attr) override;
    HRESULT GetTypeComp(ITypeComp** comp) override;
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc_string, DWORD* help_context,
                             BSTR* help_file) override;
    HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) override;
    HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* memids,
                     USHORT* found) override;
    void ReleaseTLibAttr(TLIBATTR* attr) override;

  private:
    library_object(const typelib_description& description, platform::process::Library module);
    ~library_object();

    const typelib_description& desc_;
    platform::process::Library module_;
    std::atomic<ULONG> refs_{1};
    TLIBATTR attr_{};
    std::vector<std::unique_ptr<type_info_object>> types_;
    std::unique_ptr<type_info_object> idispatch_;
    std::function<void(library_object*)> final_hook_;
};

// Invoke over the description of `info` (a dispatch interface with C++ members).
HRESULT invoke(type_info_object& info, void* instance, MEMBERID memid, WORD flags,
               DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* arg_error);

// Shared by GetDocumentation and friends: a BSTR copy of a possibly null text.
BSTR copy_text(const char16_t* text);

}  // namespace com::typelib_internal
