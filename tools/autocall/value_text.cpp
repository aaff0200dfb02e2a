/*
 * Renders VARIANTs and type descriptions as autocall's output text. value_text unwraps one level
 * of a by-reference VARIANT and handles empty values, objects and records itself; every other type
 * goes through VariantChangeType to BSTR. value_lines is the multi-line form and splits records
 * into one line per field through record_lines. record_lines recurses into nested records and
 * calls value_text for each leaf field. type_text builds a type name, following pointers and
 * user-defined references through the given ITypeInfo.
 */
#include "tools/autocall/value_text.h"

#include "platform/com/com_ptr.h"
#include "platform/text/text.h"

namespace autocall {

namespace {

std::string utf8(std::u16string_view text) { return platform::text::utf16_to_utf8(text); }

// Returns an empty name when info is null or its documentation cannot be read.
std::string type_name(ITypeInfo* info) {
    com::bstr name;
    if (!info ||
        FAILED(info->GetDocumentation(MEMBERID_NIL, name.out(), nullptr, nullptr, nullptr)))
        return {};
    return name.utf8();
}

// A VT_DISPATCH names its own interface; an IUnknown is asked for its default one.
std::string object_text(IUnknown* object, bool is_dispatch) {
    // A null object pointer prints "(nothing)" rather than an object line.
    if (!object) return "(nothing)";
    com::com_ptr<IDispatch> dispatch;
    // A VT_DISPATCH pointer is already an IDispatch and is used directly. Any other object is
    // asked with QueryInterface, and on failure dispatch stays empty, giving "(object)".
    if (is_dispatch)
        dispatch = static_cast<IDispatch*>(object);
    else
        object->QueryInterface(IID_IDispatch, dispatch.put_void());
    com::com_ptr<ITypeInfo> info;
    // Type info index 0 is requested with locale 0.
    if (dispatch && SUCCEEDED(dispatch->GetTypeInfo(0, 0, info.put())))
        return "(object " + type_name(info.get()) + ")";
    return "(object)";
}

void record_lines(IRecordInfo* info, void* data, const std::string& prefix,
                  std::vector<std::string>& lines) {
    ULONG count = 0;
    // The first GetFieldNames, with a null array, only reports the field count. The second call
    // fills the names.
    if (!info || !data || FAILED(info->GetFieldNames(&count, nullptr))) return;
    std::vector<BSTR> names(count, nullptr);
    if (FAILED(info->GetFieldNames(&count, names.data()))) return;
    for (ULONG i = 0; i < count; ++i) {
        // attach_to gives ownership to name, so each returned BSTR is freed even when GetField
        // fails and the loop continues.
        com::bstr name = com::bstr::attach_to(names[i]);
        com::variant field;
        if (FAILED(info->GetField(data, name.get(), &field))) continue;
        const std::string label = prefix + name.utf8();
        // A nested record extends the label with ".". For example, field Size holding a record
        // with Width 3, under prefix "out.", gives "out.Size.Width=3".
        if (field.vt == VT_RECORD) {
            record_lines(field.pRecInfo, field.pvRecord, label + ".", lines);
        } else {
            lines.push_back(label + "=" + value_text(field));
        }
    }
}

}  // namespace

std::string value_text(const VARIANT& value) {
    const VARIANT* v = &value;
    // Only one level of VT_BYREF|VT_VARIANT is unwrapped.
    if (value.vt == (VT_BYREF | VT_VARIANT)) v = value.pvarVal;
    // Masking VT_BYREF lets by-reference objects and records reach the same cases as by-value
    // ones.
    switch (v->vt & ~VT_BYREF) {
        case VT_EMPTY:
            return {};
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return object_text((v->vt & VT_BYREF) ? *v->ppunkVal : v->punkVal,
                               (v->vt & ~VT_BYREF) == VT_DISPATCH);
        case VT_RECORD: {
            std::vector<std::string> lines;
            record_lines(v->pRecInfo, v->pvRecord, {}, lines);
            std::string joined;
            // Field lines are joined with ", " after the first, so fields A=1 and B=2 give "A=1,
            // B=2".
            for (const std::string& line : lines) joined += (joined.empty() ? "" : ", ") + line;
            return joined;
        }
        default:
            break;
    }
    com::variant text;
    // VARIANT_ALPHABOOL makes a boolean convert to "True" or "False" instead of a number.
    if (SUCCEEDED(VariantChangeType(&text, v, VARIANT_ALPHABOOL, VT_BSTR)))
        return utf8(com::bstr_view(text.bstrVal));
    // The number printed is the full vt, including any VT_BYREF bit, in decimal.
    return "(vt " + std::to_string(v->vt) + ")";
}

std::vector<std::string> value_lines(const VARIANT& value, const std::string& prefix) {
    const VARIANT* v = &value;
    if (value.vt == (VT_BYREF | VT_VARIANT)) v = value.pvarVal;
    std::vector<std::string> lines;
    // VT_EMPTY yields no line at all, whereas value_text yields an empty string.
    if (v->vt == VT_EMPTY) return lines;
    if ((v->vt & ~VT_BYREF) == VT_RECORD) {
        record_lines(v->pRecInfo, v->pvRecord, prefix, lines);
        return lines;
    }
    // The prefix is placed directly in front of the text; no separator is added here.
    lines.push_back(prefix + value_text(*v));
    return lines;
}

// VT_PTR recurses and appends "*". A pointer to a pointer to a user-defined interface named
// IConfiguration gives "IConfiguration**".
std::string type_text(ITypeInfo* info, const TYPEDESC& type) {
    switch (type.vt) {
        case VT_PTR:
            return type_text(info, *type.lptdesc) + "*";
        case VT_USERDEFINED: {
            com::com_ptr<ITypeInfo> target;
            // If the reference cannot be resolved, or info is null, the type prints as "?".
            if (info && SUCCEEDED(info->GetRefTypeInfo(type.hreftype, target.put())))
                return type_name(target.get());
            return "?";
        }
        case VT_BSTR:
            return "BSTR";
        case VT_I2:
            return "short";
        case VT_I4:
            return "long";
        case VT_INT:
            return "int";
        case VT_UI4:
            return "unsigned long";
        case VT_I8:
            return "int64";
        case VT_UI8:
            return "uint64";
        case VT_R8:
            return "double";
        case VT_BOOL:
            return "VARIANT_BOOL";
        case VT_VARIANT:
            return "VARIANT";
        case VT_DISPATCH:
            return "IDispatch*";
        case VT_UNKNOWN:
            return "IUnknown*";
        case VT_HRESULT:
            return "HRESULT";
        case VT_VOID:
            return "void";
        default:
            // Any type not listed prints as "vt" plus its number, for example VT_UI1 as "vt17".
            return "vt" + std::to_string(type.vt);
    }
}

}  // namespace autocall
