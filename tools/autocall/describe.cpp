/*
 * Turns an object's type information into text lines. describe finds the class's type information
 * through class_info_of, writes a class line, then calls describe_interface for each implemented
 * interface. describe_interface writes a heading and one member_line per function descriptor.
 * member_line combines GetNames, the member's documentation, type_text and directions for each
 * parameter. When no class information is found but class_info_of obtained the IDispatch type
 * information, that single interface is described instead. Every line is appended, in order, to
 * one caller-owned vector.
 */
#include "tools/autocall/describe.h"

#include "platform/com/com_ptr.h"
#include "platform/com/typelib/typeinfo.h"
#include "platform/text/text.h"
#include "tools/autocall/failure.h"
#include "tools/autocall/value_text.h"

namespace autocall {

namespace {

// The help string is wrapped in double quotes exactly as it comes, with nothing inside it escaped.
std::string quoted(const com::bstr& text) { return "\"" + text.utf8() + "\""; }

// The cast to int lets the default branch take any value outside the four single kinds, which then
// print as "?".
std::string kind_text(INVOKEKIND kind) {
    switch (static_cast<int>(kind)) {
        case INVOKE_FUNC:
            return "method";
        case INVOKE_PROPERTYGET:
            return "get";
        case INVOKE_PROPERTYPUT:
            return "put";
        case INVOKE_PROPERTYPUTREF:
            return "putref";
        default:
            return "?";
    }
}

// retval is tested first, so a parameter flagged FOUT|FRETVAL prints "out retval" rather than
// "out". A parameter with no flags, or only FIN, reads "in"; FIN|FOUT gives "in out".
std::string directions(USHORT flags) {
    if (flags & PARAMFLAG_FRETVAL) return "out retval";
    if ((flags & PARAMFLAG_FIN) && (flags & PARAMFLAG_FOUT)) return "in out";
    if (flags & PARAMFLAG_FOUT) return "out";
    return "in";
}

// If GetFuncDesc fails this returns an empty string, and describe_interface still pushes it as a
// blank member line.
std::string member_line(ITypeInfo* info, UINT index) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(index, &f))) return {};
    // Slot 0 receives the member's own name and slots 1 to cParams receive the parameter names, so
    // a member with 2 parameters needs 3 slots.
    std::vector<BSTR> names(f->cParams + 1, nullptr);
    UINT count = 0;
    // The result is not checked. On failure count stays 0, so no parameter is named and the
    // freeing loop frees nothing.
    info->GetNames(f->memid, names.data(), static_cast<UINT>(names.size()), &count);
    com::bstr name, help;
    com::com_ptr<IFuncDocumentation> docs;
    // Documentation comes from IFuncDocumentation, indexed by the function's position, when the
    // type info answers it; otherwise from GetDocumentation, looked up by memid.
    if (SUCCEEDED(info->QueryInterface(IID_IFuncDocumentation, docs.put_void())))
        docs->GetFuncDocumentation(index, name.out(), help.out());
    else
        info->GetDocumentation(f->memid, name.out(), help.out(), nullptr, nullptr);

    // A put's value has no name, whatever its get calls it.
    const bool put = f->invkind == INVOKE_PROPERTYPUT || f->invkind == INVOKE_PROPERTYPUTREF;
    std::string params;
    for (SHORT p = 0; p < f->cParams; ++p) {
        const ELEMDESC& e = f->lprgelemdescParam[p];
        if (p > 0) params += ", ";
        // p + 1 < count means GetNames returned a name for this parameter. For a put, the last
        // parameter (the value) is never named; for example, cParams 1 with count 2 leaves p 0
        // unnamed.
        const bool named = static_cast<UINT>(p + 1) < count && !(put && p + 1 == f->cParams);
        if (named && SysStringLen(names[p + 1]) > 0)
            params += platform::text::utf16_to_utf8(com::bstr_view(names[p + 1])) + ": ";
        params += type_text(info, e.tdesc) + " " + directions(e.paramdesc.wParamFlags);
    }
    // Only the first count slots were filled by GetNames; the remaining slots are still null.
    for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
    std::string line = std::to_string(f->memid) + " " + kind_text(f->invkind) + " " + name.utf8() +
                       "(" + params + ") " + quoted(help);
    // Released only after line is built, because building it reads f->memid and f->invkind.
    info->ReleaseFuncDesc(f);
    return line;
}

// The heading is pushed before GetTypeAttr, so an interface whose attributes cannot be read still
// gets a heading line but no member lines.
void describe_interface(ITypeInfo* info, const std::string& heading, bool is_default,
                        std::vector<std::string>& lines) {
    com::bstr name, help;
    info->GetDocumentation(MEMBERID_NIL, name.out(), help.out(), nullptr, nullptr);
    lines.push_back(heading + " " + name.utf8() + (is_default ? " default " : " ") + quoted(help));
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return;
    // Copied out before ReleaseTypeAttr, because attr must not be read after it is released.
    const WORD count = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < count; ++i) lines.push_back(member_line(info, i));
}

// Tries IProvideClassInfo first. Otherwise it takes the IDispatch type information into
// dispatch_info and looks clsid up in that type's library. dispatch_info is filled only on the
// second route, so describe can fall back to it.
com::com_ptr<ITypeInfo> class_info_of(IUnknown* object, REFCLSID clsid,
                                      com::com_ptr<ITypeInfo>& dispatch_info) {
    com::com_ptr<ITypeInfo> info;
    com::com_ptr<IProvideClassInfo> provide;
    if (SUCCEEDED(object->QueryInterface(IID_IProvideClassInfo, provide.put_void())) &&
        SUCCEEDED(provide->GetClassInfo(info.put())))
        return info;
    com::com_ptr<IDispatch> dispatch;
    if (FAILED(object->QueryInterface(IID_IDispatch, dispatch.put_void()))) return {};
    if (FAILED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, dispatch_info.put()))) return {};
    com::com_ptr<ITypeLib> lib;
    UINT index = 0;
    // This succeeds only if the class is in the same type library as the IDispatch interface.
    if (SUCCEEDED(dispatch_info->GetContainingTypeLib(lib.put(), &index)) &&
        SUCCEEDED(lib->GetTypeInfoOfGuid(clsid, info.put())))
        return info;
    return {};
}

}  // namespace

std::vector<std::string> describe(IUnknown* object, REFCLSID clsid) {
    std::vector<std::string> lines;
    com::com_ptr<ITypeInfo> dispatch_info;
    com::com_ptr<ITypeInfo> class_info = class_info_of(object, clsid, dispatch_info);
    if (!class_info) {
        // This is reached when the object has neither class information nor IDispatch type
        // information.
        if (!dispatch_info) throw failure(E_NOINTERFACE, "the object has no type information");
        describe_interface(dispatch_info.get(), "interface", false, lines);
        return lines;
    }
    com::bstr name, help;
    class_info->GetDocumentation(MEMBERID_NIL, name.out(), help.out(), nullptr, nullptr);
    lines.push_back("class " + name.utf8() + " " + quoted(help));
    TYPEATTR* attr = nullptr;
    HRESULT hr = class_info->GetTypeAttr(&attr);
    // The class line is already in lines, but the throw discards the whole vector.
    if (FAILED(hr)) throw failure(hr, "the class has no type attributes");
    const WORD count = attr->cImplTypes;
    class_info->ReleaseTypeAttr(attr);
    // Any implemented interface whose reference, flags or type info cannot be read is skipped
    // without a line.
    for (UINT i = 0; i < count; ++i) {
        HREFTYPE ref = 0;
        int flags = 0;
        com::com_ptr<ITypeInfo> info;
        if (FAILED(class_info->GetRefTypeOfImplType(i, &ref)) ||
            FAILED(class_info->GetImplTypeFlags(i, &flags)) ||
            FAILED(class_info->GetRefTypeInfo(ref, info.put())))
            continue;
        describe_interface(info.get(), (flags & IMPLTYPEFLAG_FSOURCE) ? "source" : "interface",
                           (flags & IMPLTYPEFLAG_FDEFAULT) != 0, lines);
    }
    return lines;
}

}  // namespace autocall
