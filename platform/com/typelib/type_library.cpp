// ITypeLib and ITypeInfo over a description.
#include "platform/com/typelib/type_library.h"

#include "platform/com/activation.h"
#include "platform/com/typelib/library_object.h"
#include "platform/text/text.h"

namespace com::typelib_internal {

namespace {

// The base of every dispatch interface; described here so that GetRefTypeInfo can answer.
const type_description& idispatch_description() {
    // Built once on first use and shared afterwards. It has no members, fields or interfaces, so
    // the type information made from it reports zero functions and variables and only identifies
    // IDispatch by its GUID and name.
    static const type_description d = [] {
        type_description t;
        t.kind = TKIND_INTERFACE;
        t.guid = IID_IDispatch;
        t.name = u"IDispatch";
        return t;
    }();
    return d;
}

// A null name on either side never matches. Otherwise the comparison ignores case, so "Count"
// matches "COUNT".
bool same_name(const char16_t* a, const char16_t* b) {
    return a && b && platform::text::equals_no_case(a, b);
}

}  // namespace

// A null text gives a null BSTR rather than an empty one. Callers such as GetNames and
// GetDocumentation therefore hand null back for members without a name or help string.
BSTR copy_text(const char16_t* text) { return text ? SysAllocString(text) : nullptr; }

// ---- type_info_object ---------------------------------------------------------------

type_info_object::type_info_object(library_object& library, const type_description& description,
                                   UINT index)
    : library_(library), desc_(description), index_(index) {}

// Builds a TYPEDESC chain: the base type, wrapped once in VT_PTR per remaining indirection. Each
// wrapped level is copied into pointed_ so the chain outlives this call. Example: VT_I4 with two
// indirections gives VT_PTR to VT_PTR to VT_I4. VT_DISPATCH with one indirection gives plain
// VT_DISPATCH, because the pointer is already part of that type.
TYPEDESC type_info_object::make_typedesc(const type_spec& type) {
    TYPEDESC base{};
    int levels = type.indirections;
    if (type.vt == VT_USERDEFINED) {
        // A user-defined type is found by its C++ type key among the library's types, and its
        // index becomes the HREFTYPE that GetRefTypeInfo later resolves through type_of_href. This
        // needs every type of the library to exist already, which the library constructor ensures
        // before calling build.
        const type_info_object* target = library_.type_of_key(type.user_type);
        base.hreftype = target ? target->index() : 0;
        base.vt = VT_USERDEFINED;
    } else {
        base.vt = type.vt;
        // An IDispatch* or IUnknown* is one type of its own.
        if ((type.vt == VT_DISPATCH || type.vt == VT_UNKNOWN) && levels > 0) --levels;
    }
    TYPEDESC current = base;
    for (int i = 0; i < levels; ++i) {
        pointed_.push_back(current);
        TYPEDESC pointer{};
        pointer.lptdesc = &pointed_.back();
        pointer.vt = VT_PTR;
        current = pointer;
    }
    return current;
}

// Fills the TYPEATTR, FUNCDESC and VARDESC structures once, so the Get* methods only hand out
// pointers into them. The description's members become dispatch functions and its fields become
// per-instance variables.
void type_info_object::build() {
    const typelib_description& lib = library_.description();
    attr_.guid = desc_.guid;
    attr_.lcid = lib.lcid;
    attr_.memidConstructor = MEMBERID_NIL;
    attr_.memidDestructor = MEMBERID_NIL;
    attr_.typekind = desc_.kind;
    attr_.cFuncs = static_cast<WORD>(desc_.members.size());
    attr_.cVars = static_cast<WORD>(desc_.fields.size());
    attr_.wTypeFlags = desc_.flags;
    attr_.wMajorVerNum = lib.major;
    attr_.wMinorVerNum = lib.minor;
    switch (desc_.kind) {
        case TKIND_RECORD:
            attr_.cbSizeInstance = static_cast<ULONG>(desc_.size);
            attr_.cbAlignment = static_cast<WORD>(desc_.alignment);
            break;
        case TKIND_COCLASS:
            attr_.cImplTypes = static_cast<WORD>(desc_.interfaces.size());
            attr_.cbSizeInstance = sizeof(void*);
            attr_.cbAlignment = alignof(void*);
            break;
        // The vtable of a dispinterface is the 7 IUnknown and IDispatch slots followed by one slot
        // per member. On a 64-bit build with 3 members that is (7 + 3) * 8 = 80 bytes.
        case TKIND_DISPATCH:
            attr_.cImplTypes = 1;
            attr_.cbSizeInstance = sizeof(void*);
            attr_.cbAlignment = alignof(void*);
            attr_.cbSizeVft = static_cast<WORD>((7 + desc_.members.size()) * sizeof(void*));
            break;
        // Other kinds get just the 7 IUnknown and IDispatch slots: 56 bytes on a 64-bit build.
        default:
            attr_.cbSizeInstance = sizeof(void*);
            attr_.cbAlignment = alignof(void*);
            attr_.cbSizeVft = 7 * sizeof(void*);
            break;
    }

    // The outer vector is sized before any inner vector is filled and is never resized afterwards.
    // Each inner vector therefore stays where it is, and the data pointer stored in the FUNCDESC
    // below remains valid.
    func_params_.resize(desc_.members.size());
    for (std::size_t i = 0; i < desc_.members.size(); ++i) {
        const member_description& m = desc_.members[i];
        std::vector<ELEMDESC>& params = func_params_[i];
        for (const param_description& p : m.params) {
            ELEMDESC e{};
            e.tdesc = make_typedesc(p.type);
            e.paramdesc.wParamFlags = p.flags;
            params.push_back(e);
        }
        FUNCDESC f{};
        f.memid = m.dispid;
        // A member without parameters gets a null parameter array rather than the data pointer of
        // an empty vector.
        f.lprgelemdescParam = params.empty() ? nullptr : params.data();
        f.funckind = FUNC_DISPATCH;
        f.invkind = static_cast<INVOKEKIND>(m.kind);
        f.callconv = CC_STDCALL;
        f.cParams = static_cast<SHORT>(params.size());
        // Member i sits just past the 7 inherited slots. On a 64-bit build, member 0 is at offset
        // 56 and member 2 at offset 72.
        f.oVft = static_cast<SHORT>((7 + i) * sizeof(void*));
        // Every function reports an HRESULT return; the result, if any, is described by the
        // parameters' own flags.
        f.elemdescFunc.tdesc.vt = VT_HRESULT;
        funcs_.push_back(f);
    }
    for (std::size_t i = 0; i < desc_.fields.size(); ++i) {
        VARDESC v{};
        // Fields get MEMBERIDs counted up from first_field_memid. GetNames, GetIDsOfNames and
        // GetDocumentation rely on this to tell a field from a member dispid.
        v.memid = first_field_memid + static_cast<MEMBERID>(i);
        v.oInst = static_cast<ULONG>(desc_.fields[i].offset);
        v.elemdescVar.tdesc = make_typedesc(desc_.fields[i].type);
        v.varkind = VAR_PERINSTANCE;
        vars_.push_back(v);
    }
}

// IFuncDocumentation is served by the same object. Both interfaces share the library's reference
// count through AddRef.
HRESULT type_info_object::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
        *object = static_cast<ITypeInfo*>(this);
    } else if (riid == IID_IFuncDocumentation) {
        *object = static_cast<IFuncDocumentation*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT type_info_object::GetFuncDocumentation(UINT index, BSTR* name, BSTR* doc_string) {
    if (index >= desc_.members.size()) return TYPE_E_ELEMENTNOTFOUND;
    if (name) *name = copy_text(desc_.members[index].name);
    if (doc_string) *doc_string = copy_text(desc_.members[index].help);
    return S_OK;
}

// Type information has no count of its own. Holding any type information keeps the whole library,
// and every sibling type, alive.
ULONG type_info_object::AddRef() { return library_.AddRef(); }
ULONG type_info_object::Release() { return library_.Release(); }

// The attribute block is owned by this object and stays valid while it lives, which is why
// ReleaseTypeAttr does nothing.
HRESULT type_info_object::GetTypeAttr(TYPEATTR** attr) {
    if (!attr) return E_INVALIDARG;
    *attr = &attr_;
    return S_OK;
}

HRESULT type_info_object::GetTypeComp(ITypeComp** comp) {
    if (comp) *comp = nullptr;
    return E_NOTIMPL;
}

HRESULT type_info_object::GetFuncDesc(UINT index, FUNCDESC** desc) {
    if (!desc) return E_INVALIDARG;
    if (index >= funcs_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *desc = &funcs_[index];
    return S_OK;
}

HRESULT type_info_object::GetVarDesc(UINT index, VARDESC** desc) {
    if (!desc) return E_INVALIDARG;
    if (index >= vars_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *desc = &vars_[index];
    return S_OK;
}

// Field MEMBERIDs are checked first and give just the field's name. With max_names of 0, count
// stays 0 and the call still succeeds.
HRESULT type_info_object::GetNames(MEMBERID memid, BSTR* names, UINT max_names, UINT* count) {
    if (!names || !count) return E_INVALIDARG;
    *count = 0;
    if (memid >= first_field_memid &&
        static_cast<std::size_t>(memid - first_field_memid) < desc_.fields.size()) {
        if (max_names > 0) {
            names[0] = copy_text(desc_.fields[memid - first_field_memid].name);
            *count = 1;
        }
        return S_OK;
    }
    // A property's get names the value parameter; its put does not.
    const member_description* found = nullptr;
    // When several members share the dispid, as a property's get and put do, the first member that
    // is not a put wins. A put is chosen only when nothing else carries that dispid.
    for (const member_description& m : desc_.members) {
        if (m.dispid != memid) continue;
        if (!found || (found->kind == member_kind::propput && m.kind != member_kind::propput))
            found = &m;
    }
    if (!found) return TYPE_E_ELEMENTNOTFOUND;
    UINT n = 0;
    if (n < max_names) names[n++] = copy_text(found->name);
    // Parameter names follow the member's name until the first unnamed parameter or until
    // max_names is reached. With max_names 2 and a get with parameters "index" and "value", the
    // result is the member name and "index".
    for (const param_description& p : found->params) {
        if (!p.name || n >= max_names) break;
        names[n++] = copy_text(p.name);
    }
    *count = n;
    return S_OK;
}

// A coclass resolves each listed interface by name among the library's types and answers with that
// type's index. A dispinterface's single base is the shared IDispatch entry, reached through
// idispatch_href.
HRESULT type_info_object::GetRefTypeOfImplType(UINT index, HREFTYPE* ref) {
    if (!ref) return E_INVALIDARG;
    if (desc_.kind == TKIND_COCLASS) {
        if (index >= desc_.interfaces.size()) return TYPE_E_ELEMENTNOTFOUND;
        const type_info_object* target = library_.type_named(desc_.interfaces[index].name);
        if (!target) return TYPE_E_ELEMENTNOTFOUND;
        *ref = target->index();
        return S_OK;
    }
    if (desc_.kind == TKIND_DISPATCH && index == 0) {
        *ref = idispatch_href;
        return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT type_info_object::GetImplTypeFlags(UINT index, int* flags) {
    if (!flags) return E_INVALIDARG;
    if (desc_.kind == TKIND_COCLASS && index < desc_.interfaces.size()) {
        *flags = desc_.interfaces[index].flags;
        return S_OK;
    }
    if (desc_.kind == TKIND_DISPATCH && index == 0) {
        *flags = 0;
        return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

// Every output starts as MEMBERID_NIL, so the final loop can tell which named arguments found no
// parameter.
HRESULT type_info_object::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* memids) {
    if (!names || !memids) return E_INVALIDARG;
    if (count == 0) return S_OK;
    for (UINT i = 0; i < count; ++i) memids[i] = MEMBERID_NIL;

    for (std::size_t i = 0; i < desc_.fields.size(); ++i) {
        // A field name resolves alone. Any further names make the call fail with
        // DISP_E_UNKNOWNNAME, even though memids[0] has been set.
        if (same_name(desc_.fields[i].name, names[0])) {
            memids[0] = first_field_memid + static_cast<MEMBERID>(i);
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    bool member_found = false;
    // There is no break: when a get and a put share a name, the last match sets memids[0] and
    // resolves the named arguments against its own parameters.
    for (const member_description& m : desc_.members) {
        if (!same_name(m.name, names[0])) continue;
        member_found = true;
        memids[0] = m.dispid;
        // Named arguments: their DISPIDs are the parameters' positions.
        for (UINT i = 1; i < count; ++i) {
            // A named argument's id is its zero-based position. For Move(x, y), the names {"Move",
            // "y"} give {dispid, 1}.
            for (std::size_t p = 0; p < m.params.size(); ++p)
                if (same_name(m.params[p].name, names[i])) memids[i] = static_cast<MEMBERID>(p);
        }
    }
    if (!member_found) return DISP_E_UNKNOWNNAME;
    for (UINT i = 1; i < count; ++i)
        if (memids[i] == MEMBERID_NIL) return DISP_E_UNKNOWNNAME;
    return S_OK;
}

// Forwards to the shared invoke routine, with this type information describing the call against
// the given instance.
HRESULT type_info_object::Invoke(PVOID instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO* excep, UINT* arg_error) {
    return invoke(*this, instance, memid, flags, params, result, excep, arg_error);
}

HRESULT type_info_object::GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc_string,
                                           DWORD* help_context, BSTR* help_file) {
    // A null name or help is passed through copy_text and comes back as a null BSTR. Help context
    // is always 0 and no help file is reported.
    const char16_t* found_name = nullptr;
    const char16_t* found_help = nullptr;
    if (memid == MEMBERID_NIL) {
        found_name = desc_.name;
        found_help = desc_.help;
    } else if (memid >= first_field_memid &&
               static_cast<std::size_t>(memid - first_field_memid) < desc_.fields.size()) {
        found_name = desc_.fields[memid - first_field_memid].name;
    } else {
        const member_description* m = nullptr;
        // Only the first member with the dispid is documented. Per-function help for a get and a
        // put that share a dispid is available through GetFuncDocumentation instead.
        for (const member_description& candidate : desc_.members)
            if (candidate.dispid == memid) {
                m = &candidate;
                break;
            }
        if (!m) return TYPE_E_ELEMENTNOTFOUND;
        found_name = m->name;
        found_help = m->help;
    }
    if (name) *name = copy_text(found_name);
    if (doc_string) *doc_string = copy_text(found_help);
    if (help_context) *help_context = 0;
    if (help_file) *help_file = nullptr;
    return S_OK;
}

HRESULT type_info_object::GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) {
    return TYPE_E_BADMODULEKIND;
}

// Resolves both type indexes and the IDispatch entry, so a dispinterface's base can be followed
// from GetRefTypeOfImplType.
HRESULT type_info_object::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = library_.type_of_href(ref);
    if (!*info) return TYPE_E_ELEMENTNOTFOUND;
    (*info)->AddRef();
    return S_OK;
}

HRESULT type_info_object::AddressOfMember(MEMBERID, INVOKEKIND, PVOID* address) {
    if (address) *address = nullptr;
    return TYPE_E_BADMODULEKIND;
}

// Only coclasses can be created, and always in process, through normal activation of the coclass
// GUID.
HRESULT type_info_object::CreateInstance(IUnknown* outer, REFIID riid, PVOID* object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (desc_.kind != TKIND_COCLASS) return TYPE_E_WRONGTYPEKIND;
    return CoCreateInstance(desc_.guid, outer, CLSCTX_INPROC_SERVER, riid, object);
}

HRESULT type_info_object::GetMops(MEMBERID, BSTR* mops) {
    if (mops) *mops = nullptr;
    return S_OK;
}

HRESULT type_info_object::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
    // The IDispatch entry is not one of the library's indexed types, so it names no containing
    // library.
    if (&desc_ == &idispatch_description()) return E_NOTIMPL;
    if (lib) {
        *lib = &library_;
        library_.AddRef();
    }
    if (index) *index = index_;
    return S_OK;
}

// The structures handed out belong to the type information and live as long as it does.
void type_info_object::ReleaseTypeAttr(TYPEATTR*) {}
void type_info_object::ReleaseFuncDesc(FUNCDESC*) {}
void type_info_object::ReleaseVarDesc(VARDESC*) {}

// ---- library_object ---------------------------------------------------------------------

library_object::library_object(const typelib_description& description,
                               platform::process::Library module)
    : desc_(description), module_(std::move(module)) {
    // Library attributes are filled once and returned by pointer from GetLibAttr.
    attr_.guid = desc_.libid;
    attr_.lcid = desc_.lcid;
    attr_.syskind = SYS_WIN64;
    attr_.wMajorVerNum = desc_.major;
    attr_.wMinorVerNum = desc_.minor;
    // All type information objects are created before any is built. This order is required because
    // build resolves user-defined types through type_of_key, which searches the complete types_
    // list.
    for (std::size_t i = 0; i < desc_.types.size(); ++i)
        types_.push_back(
            std::make_unique<type_info_object>(*this, desc_.types[i], static_cast<UINT>(i)));
    idispatch_ = std::make_unique<type_info_object>(*this, idispatch_description(), idispatch_href);
    for (auto& t : types_) t->build();
    idispatch_->build();
}

// Type information is destroyed before the module is unloaded, so nothing that refers to the
// library outlives the module holding it.
library_object::~library_object() {
    types_.clear();
    idispatch_.reset();
    module_.unload();
}

HRESULT library_object::create(const typelib_description& description,
                               platform::process::Library module, library_object** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Any problem reported by validate rejects the description, and *out stays null.
    if (!validate(description).empty()) return E_INVALIDARG;
    *out = new library_object(description, std::move(module));
    return S_OK;
}

type_info_object* library_object::type_at(UINT index) const {
    return index < types_.size() ? types_[index].get() : nullptr;
}

type_info_object* library_object::type_of_key(const void* cpp_type) const {
    if (!cpp_type) return nullptr;
    for (const auto& t : types_)
        if (t->description().cpp_type == cpp_type) return t.get();
    return nullptr;
}

type_info_object* library_object::type_named(const char16_t* name) const {
    for (const auto& t : types_)
        if (same_name(t->description().name, name)) return t.get();
    return nullptr;
}

type_info_object* library_object::type_of_href(HREFTYPE ref) const {
    if (ref == idispatch_href) return idispatch_.get();
    return type_at(ref);
}

// Increments only while the count is non-zero, so an object already being released cannot be
// revived. On a failed exchange, compare_exchange_weak reloads current and the loop retries.
bool library_object::try_add_ref() {
    ULONG current = refs_.load();
    while (current != 0)
        if (refs_.compare_exchange_weak(current, current + 1)) return true;
    return false;
}

HRESULT library_object::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITypeLib) {
        *object = static_cast<ITypeLib*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG library_object::AddRef() { return ++refs_; }

// When the count drops to zero, the final hook sees the object before it is deleted; the returned
// 0 is read from the local copy, not the member.
ULONG library_object::Release() {
    const ULONG left = --refs_;
    if (left == 0) {
        if (final_hook_) final_hook_(this);
        delete this;
    }
    return left;
}

UINT library_object::GetTypeInfoCount() { return static_cast<UINT>(types_.size()); }

// The returned type information shares the library's count, so the library itself is AddRef'd for
// the caller.
HRESULT library_object::GetTypeInfo(UINT index, ITypeInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = type_at(index);
    if (!*info) return TYPE_E_ELEMENTNOTFOUND;
    AddRef();
    return S_OK;
}

HRESULT library_object::GetTypeInfoType(UINT index, TYPEKIND* kind) {
    if (!kind) return E_INVALIDARG;
    const type_info_object* t = type_at(index);
    if (!t) return TYPE_E_ELEMENTNOTFOUND;
    *kind = t->description().kind;
    return S_OK;
}

// The search is a linear scan that returns the first type with the GUID. The IDispatch entry is
// never found here.
HRESULT library_object::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    for (const auto& t : types_) {
        if (t->description().guid == guid) {
            *info = t.get();
            AddRef();
            return S_OK;
        }
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT library_object::GetLibAttr(TLIBATTR** attr) {
    if (!attr) return E_INVALIDARG;
    *attr = &attr_;
    return S_OK;
}

HRESULT library_object::GetTypeComp(ITypeComp** comp) {
    if (comp) *comp = nullptr;
    return E_NOTIMPL;
}

HRESULT library_object::GetDocumentation(INT index, BSTR* name, BSTR* doc_string,
                                         DWORD* help_context, BSTR* help_file) {
    const char16_t* found_name = desc_.name;
    const char16_t* found_help = desc_.help;
    // Index -1 selects the library; any other negative index is reported as not found.
    if (index != -1) {
        const type_info_object* t = index >= 0 ? type_at(static_cast<UINT>(index)) : nullptr;
        if (!t) return TYPE_E_ELEMENTNOTFOUND;
        found_name = t->description().name;
        found_help = t->description().help;
    }
    if (name) *name = copy_text(found_name);
    if (doc_string) *doc_string = copy_text(found_help);
    if (help_context) *help_context = 0;
    if (help_file) *help_file = nullptr;
    return S_OK;
}

// The hash is ignored. Type names, member names and field names all count, compared without regard
// to case.
HRESULT library_object::IsName(LPOLESTR name, ULONG, BOOL* found) {
    if (!name || !found) return E_INVALIDARG;
    *found = 0;
    for (const auto& t : types_) {
        const type_description& d = t->description();
        if (same_name(d.name, name)) *found = 1;
        for (const member_description& m : d.members)
            if (same_name(m.name, name)) *found = 1;
        for (const field_description& f : d.fields)
            if (same_name(f.name, name)) *found = 1;
    }
    return S_OK;
}

HRESULT library_object::FindName(LPOLESTR name, ULONG, ITypeInfo** infos, MEMBERID* memids,
                                 USHORT* found) {
    if (!name || !infos || !memids || !found) return E_INVALIDARG;
    // On input *found is the number of slots the caller provides; on output it is how many were
    // filled. Matches beyond that capacity are dropped.
    const USHORT capacity = *found;
    USHORT n = 0;
    auto add = [&](type_info_object* t, MEMBERID memid) {
        if (n >= capacity) return;
        infos[n] = t;
        t->AddRef();
        memids[n] = memid;
        ++n;
    };
    // Each type can add two entries: one for its own name with MEMBERID_NIL and one for its first
    // member of that name. Fields are not searched.
    for (const auto& t : types_) {
        const type_description& d = t->description();
        if (same_name(d.name, name)) add(t.get(), MEMBERID_NIL);
        for (const member_description& m : d.members)
            if (same_name(m.name, name)) {
                add(t.get(), m.dispid);
                break;
            }
    }
    *found = n;
    return S_OK;
}

void library_object::ReleaseTLibAttr(TLIBATTR*) {}

}  // namespace com::typelib_internal

namespace com {

// Builds the library with an empty module handle, so destroying it unloads nothing of consequence.
// *out is written even on failure, when it receives null.
HRESULT create_type_library(const typelib_description& library, ITypeLib** out) {
    typelib_internal::library_object* object = nullptr;
    const HRESULT hr =
        typelib_internal::library_object::create(library, platform::process::Library(), &object);
    if (out) *out = object;
    return hr;
}

}  // namespace com
