/*
 * Parses command-line words into calls and runs each one on an automation object through
 * IDispatch. parse_calls splits the words at "--" and parse_one turns each group into a member
 * path, an optional put value and argument texts. run_call walks the path by property gets, then
 * either puts the value or invokes the last member, using the type information to decide which
 * texts go to in parameters and which parameters get a by-reference VARIANT back. Every failure is
 * raised as a failure exception with the HRESULT and a readable text.
 */
#include "tools/autocall/call.h"

#include <deque>
#include <optional>

#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"
#include "platform/com/typelib/typeinfo.h"
#include "platform/text/text.h"
#include "tools/autocall/failure.h"
#include "tools/autocall/hresult_text.h"
#include "tools/autocall/value_text.h"

namespace autocall {

namespace {

std::string utf8(std::u16string_view text) { return platform::text::utf16_to_utf8(text); }

call_spec parse_one(const std::vector<std::string>& words) {
    if (words.empty()) throw failure(E_INVALIDARG, "empty call");
    call_spec call;
    std::u16string member = platform::text::utf8_to_utf16(words[0]);
    // "Name=VALUE" makes a put; everything after the first "=" is the value, so a value may itself
    // contain "=".
    if (const auto eq = member.find(u'='); eq != std::u16string::npos) {
        call.put = true;
        call.value = member.substr(eq + 1);
        member.resize(eq);
        if (words.size() > 1) throw failure(E_INVALIDARG, "a put takes one value: " + words[0]);
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = member.find(u'.', start);
        // When no dot is left, dot is npos and the substring runs to the end of the member.
        const std::u16string part = member.substr(start, dot - start);
        // An empty part comes from a leading, trailing or doubled dot, e.g. "a..b".
        if (part.empty()) throw failure(E_INVALIDARG, "bad member name: " + words[0]);
        call.path.push_back(part);
        if (dot == std::u16string::npos) break;
        start = dot + 1;
    }
    for (std::size_t i = 1; i < words.size(); ++i)
        call.args.push_back(platform::text::utf8_to_utf16(words[i]));
    return call;
}

// The thread's error description, else the short text of the HRESULT.
std::string error_text(HRESULT hr) {
    // The error information is taken off the thread, so it is only read once.
    com::error_details details;
    if (com::take_error(details) && !details.description.empty()) return utf8(details.description);
    return hresult_text(hr);
}

DISPID dispid_of(IDispatch* object, const std::u16string& name) {
    // GetIDsOfNames takes writable strings, so the name is copied first.
    std::u16string copy = name;
    LPOLESTR names[] = {copy.data()};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (hr == DISP_E_UNKNOWNNAME) throw failure(hr, "unknown name: " + utf8(name));
    if (FAILED(hr)) throw failure(hr, error_text(hr));
    return id;
}

// Invoke with the arguments in parameter order; throws failure.
void invoke(IDispatch* object, DISPID id, WORD flags, std::vector<VARIANT> args,
            std::vector<DISPID> named, VARIANT* result) {
    // DISPPARAMS holds the arguments last first, so the parameter-order list is reversed.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), named.data(), static_cast<UINT>(reversed.size()),
                      static_cast<UINT>(named.size())};
    EXCEPINFO excep{};
    UINT arg_error = ~0u;
    const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result,
                                      &excep, &arg_error);
    // Attaching makes the description freed with this object; the other two strings are freed
    // directly.
    const com::bstr description = com::bstr::attach_to(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);
    if (SUCCEEDED(hr)) return;
    if (hr == DISP_E_EXCEPTION) {
        // A zero scode falls back to the DISP_E_EXCEPTION code itself.
        const HRESULT code = excep.scode ? excep.scode : hr;
        throw failure(code, description.empty() ? hresult_text(code) : description.utf8());
    }
    // arg_error indexes the reversed array, so with 3 arguments an index of 0 is reported as
    // argument 3.
    if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW || hr == DISP_E_PARAMNOTFOUND) &&
        arg_error < reversed.size())
        throw failure(hr, hresult_text(hr) + " (argument " +
                              std::to_string(reversed.size() - arg_error) + ")");
    throw failure(hr, error_text(hr));
}

struct param_info {
    std::u16string name;
    USHORT flags = 0;
};

// The parameters of the function `id` answers to as a method or property get, from the
// object's type information; empty when it has none.
std::optional<std::vector<param_info>> params_of(IDispatch* object, DISPID id) {
    com::com_ptr<ITypeInfo> info;
    if (FAILED(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put())) || !info) return {};
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return {};
    const WORD count = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    // A method of that id is looked for first, then a property get.
    for (int pass = 0; pass < 2; ++pass) {
        const INVOKEKIND wanted = pass == 0 ? INVOKE_FUNC : INVOKE_PROPERTYGET;
        for (UINT i = 0; i < count; ++i) {
            FUNCDESC* f = nullptr;
            if (FAILED(info->GetFuncDesc(i, &f))) continue;
            if (f->memid != id || f->invkind != wanted) {
                info->ReleaseFuncDesc(f);
                continue;
            }
            std::vector<param_info> params(f->cParams);
            for (SHORT p = 0; p < f->cParams; ++p)
                params[p].flags = f->lprgelemdescParam[p].paramdesc.wParamFlags;
            info->ReleaseFuncDesc(f);
            // GetNames returns the member's own name first, then the parameter names, hence one
            // slot more and the shift by one below.
            std::vector<BSTR> names(params.size() + 1, nullptr);
            UINT got = 0;
            if (SUCCEEDED(
                    info->GetNames(id, names.data(), static_cast<UINT>(names.size()), &got))) {
                for (UINT n = 0; n < got; ++n) {
                    if (n >= 1 && n - 1 < params.size())
                        params[n - 1].name = com::bstr_view(names[n]);
                    SysFreeString(names[n]);
                }
            }
            return params;
        }
    }
    return {};
}

VARIANT text_variant(const std::u16string& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = com::alloc_bstr(text);
    return v;
}

}  // namespace

// A trailing "--" leaves an empty last group, which parse_one refuses; "A -- B" gives two calls.
std::vector<call_spec> parse_calls(const std::vector<std::string>& words) {
    std::vector<call_spec> calls;
    std::vector<std::string> current;
    for (const std::string& word : words) {
        if (word == "--") {
            calls.push_back(parse_one(current));
            current.clear();
        } else {
            current.push_back(word);
        }
    }
    calls.push_back(parse_one(current));
    return calls;
}

std::vector<std::string> run_call(IDispatch* root, const call_spec& call) {
    com::com_ptr<IDispatch> current(root);
    // Every member but the last must yield an object to go on with.
    for (std::size_t i = 0; i + 1 < call.path.size(); ++i) {
        com::variant got;
        invoke(current.get(), dispid_of(current.get(), call.path[i]),
               DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, {}, &got);
        // A VT_DISPATCH is the interface's own dispatch; asking the object for IDispatch
        // would give its default interface instead.
        com::com_ptr<IDispatch> next;
        if (got.vt == VT_DISPATCH)
            next = got.pdispVal;
        else if (got.vt == VT_UNKNOWN && got.punkVal)
            got.punkVal->QueryInterface(IID_IDispatch, next.put_void());
        if (!next) throw failure(DISP_E_TYPEMISMATCH, utf8(call.path[i]) + " is no object");
        current = next;
    }
    const DISPID id = dispid_of(current.get(), call.path.back());

    if (call.put) {
        VARIANT value = text_variant(call.value);
        try {
            // A property put needs its value named DISPID_PROPERTYPUT.
            invoke(current.get(), id, DISPATCH_PROPERTYPUT, {value}, {DISPID_PROPERTYPUT}, nullptr);
        } catch (...) {
            VariantClear(&value);
            throw;
        }
        VariantClear(&value);
        return {};
    }

    // Texts go to the in parameters; out parameters get a VARIANT by reference each.
    std::deque<com::variant> holders;
    std::vector<std::pair<std::string, com::variant*>> outs;
    std::vector<VARIANT> args;
    std::vector<VARIANT> owned_texts;
    std::size_t next_text = 0;
    if (auto params = params_of(current.get(), id)) {
        for (const param_info& p : *params) {
            // The return value parameter is filled through the result, not by an argument.
            if (p.flags & PARAMFLAG_FRETVAL) continue;
            const bool out = (p.flags & PARAMFLAG_FOUT) != 0;
            // A parameter with neither flag counts as in.
            const bool in = (p.flags & PARAMFLAG_FIN) != 0 || !out;
            // Once the texts run out, the remaining parameters are left out rather than given
            // empty values.
            if (in && next_text >= call.args.size()) break;
            if (!out) {
                owned_texts.push_back(text_variant(call.args[next_text++]));
                // args holds copies of the VARIANT structs; owned_texts keeps the strings to free
                // after the call.
                args.push_back(owned_texts.back());
                continue;
            }
            // A deque keeps each holder at its address as more are added, which the by-reference
            // pointers need.
            com::variant& holder = holders.emplace_back();
            if (in) holder = com::variant(std::u16string_view(call.args[next_text++]));
            VARIANT ref;
            VariantInit(&ref);
            ref.vt = VT_BYREF | VT_VARIANT;
            ref.pvarVal = &holder;
            args.push_back(ref);
            outs.emplace_back(utf8(p.name), &holder);
        }
    }
    // Texts left over, or all of them when there is no type information, are passed as plain
    // strings in order.
    while (next_text < call.args.size()) {
        owned_texts.push_back(text_variant(call.args[next_text++]));
        args.push_back(owned_texts.back());
    }

    com::variant result;
    try {
        invoke(current.get(), id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, {}, &result);
    } catch (...) {
        for (VARIANT& v : owned_texts) VariantClear(&v);
        throw;
    }
    for (VARIANT& v : owned_texts) VariantClear(&v);

    std::vector<std::string> lines = value_lines(result);
    for (const auto& [name, holder] : outs) {
        // A record's fields print as "name.field", other values as "name=value".
        const std::string prefix = name + (holder->vt == VT_RECORD ? "." : "=");
        for (std::string& line : value_lines(*holder, prefix)) lines.push_back(std::move(line));
        // An out parameter left empty still prints as "name=", so each one appears in the output.
        if (holder->vt == VT_EMPTY) lines.push_back(prefix);
    }
    return lines;
}

}  // namespace autocall
