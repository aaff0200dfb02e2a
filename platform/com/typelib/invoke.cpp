// ITypeInfo::Invoke: picks the member, turns the VARIANT arguments into the C++
// parameters, calls the member through its description and hands back the results.
#include <cstring>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"
#include "platform/com/exception_boundary.h"
#include "platform/com/typelib/library_object.h"
#include "platform/com/typelib/record_info.h"

namespace com::typelib_internal {

namespace {

// How one parameter travels between its VARIANT and its slot.
struct param_plan {
    // plan_for returns early with unsupported for any type it cannot carry, and invoke_member then
    // fails that parameter with DISP_E_BADVARTYPE before the member is called.
    enum class shape { value, variant, interface, record, unsupported };
    shape kind = shape::unsupported;
    VARTYPE vt = VT_EMPTY;  // value: the VARIANT type; interface: VT_DISPATCH or VT_UNKNOWN
    IID iid{};              // interface
    // Set only for records: it creates, copies, matches and destroys the record data the slot
    // points at.
    com_ptr<IRecordInfo> record;
    bool in = false;
    bool out = false;
    bool retval = false;
    // Stays -1 until binding gives the parameter an argument; a retval never gets one.
    int arg = -1;        // index into rgvarg
    // Set when the slot holds a converted value, a copy or an added reference; free_slot clears
    // it, as does a move into a VARIANT, so nothing is freed twice.
    bool owned = false;  // the slot holds a value to free
};

// These are the scalar types a slot can carry; VT_INT is listed but plan_for turns it into VT_I4.
bool is_value_type(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
        case VT_I2:
        case VT_I4:
        case VT_INT:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_BOOL:
            return true;
        default:
            return false;
    }
}

// level is the pointer depth left after the out pointer: an out LONG* (one indirection) gives 0. A
// parameter flagged neither in nor out counts as in, and a retval is never in.
param_plan plan_for(const library_object& library, const param_description& p) {
    param_plan plan;
    plan.in = (p.flags & PARAMFLAG_FIN) || !(p.flags & PARAMFLAG_FOUT);
    plan.out = (p.flags & PARAMFLAG_FOUT) != 0;
    plan.retval = (p.flags & PARAMFLAG_FRETVAL) != 0;
    if (plan.retval) plan.in = false;
    int level = p.type.indirections - (plan.out ? 1 : 0);

    const type_info_object* user =
        p.type.vt == VT_USERDEFINED ? library.type_of_key(p.type.user_type) : nullptr;
    // A user-defined type that the library cannot resolve stays unsupported.
    if (p.type.vt == VT_USERDEFINED && !user) return plan;
    if (user && user->description().kind == TKIND_RECORD) {
        // In by pointer, out through the caller's pointer.
        if (!plan.out && level == 1) level = 0;
        if (level != 0) return plan;
        if (FAILED(
                GetRecordInfoFromTypeInfo(const_cast<type_info_object*>(user), plan.record.put())))
            return plan;
        plan.kind = param_plan::shape::record;
        return plan;
    }
    if (user || p.type.vt == VT_DISPATCH || p.type.vt == VT_UNKNOWN) {
        // An interface needs exactly one pointer left: an in IFoo*, or an out IFoo** once the out
        // pointer is taken off.
        if (level != 1) return plan;
        plan.kind = param_plan::shape::interface;
        if (user) {
            plan.iid = user->description().guid;
            // Only a dispatch interface travels as VT_DISPATCH; every other user type, dual ones
            // included, travels as VT_UNKNOWN.
            plan.vt = user->description().kind == TKIND_DISPATCH ? VT_DISPATCH : VT_UNKNOWN;
        } else {
            plan.iid = p.type.vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
            plan.vt = p.type.vt;
        }
        return plan;
    }
    if (p.type.vt == VT_VARIANT) {
        // An in VARIANT may be declared by value or by pointer; both are read into slot.var.
        if (!plan.out && level == 1) level = 0;
        if (level == 0) plan.kind = param_plan::shape::variant;
        return plan;
    }
    if (is_value_type(p.type.vt) && level == 0) {
        plan.kind = param_plan::shape::value;
        // VT_INT is handled as VT_I4, so coercion targets a 32-bit integer and the slot uses i32.
        plan.vt = p.type.vt == VT_INT ? VARTYPE{VT_I4} : p.type.vt;
    }
    return plan;
}

// Moves the value of `v` (already of plan.vt) into the slot.
void value_to_slot(const param_plan& plan, VARIANT& v, arg_slot& slot) {
    // Any BSTR moves into the slot unfreed; the VariantInit at the end drops v's claim on it, so
    // the slot now owns it.
    switch (plan.vt) {
        case VT_BSTR:
            slot.bstr = v.bstrVal;
            break;
        case VT_I2:
        // VT_BOOL's boolVal shares its 16 bits with iVal, so both are held in i16.
        case VT_BOOL:
            slot.i16 = v.iVal;
            break;
        case VT_I4:
            slot.i32 = v.lVal;
            break;
        case VT_UI4:
            slot.u32 = v.ulVal;
            break;
        case VT_I8:
            slot.i64 = v.llVal;
            break;
        case VT_UI8:
            slot.u64 = v.ullVal;
            break;
        case VT_R8:
            slot.r8 = v.dblVal;
            break;
        default:
            break;
    }
    VariantInit(&v);
}

// Moves the slot's value into `v` (which holds nothing).
void slot_to_variant(param_plan& plan, arg_slot& slot, VARIANT& v) {
    // v is initialised first, so it can be empty on entry and is simply overwritten.
    VariantInit(&v);
    switch (plan.kind) {
        case param_plan::shape::value:
            v.vt = plan.vt;
            switch (plan.vt) {
                case VT_BSTR:
                    v.bstrVal = slot.bstr;
                    break;
                case VT_I2:
                case VT_BOOL:
                    v.iVal = slot.i16;
                    break;
                case VT_I4:
                    v.lVal = slot.i32;
                    break;
                case VT_UI4:
                    v.ulVal = slot.u32;
                    break;
                case VT_I8:
                    v.llVal = slot.i64;
                    break;
                case VT_UI8:
                    v.ullVal = slot.u64;
                    break;
                case VT_R8:
                    v.dblVal = slot.r8;
                    break;
                default:
                    break;
            }
            break;
        case param_plan::shape::variant:
            v = slot.var;
            break;
        case param_plan::shape::interface:
            v.vt = plan.vt;
            v.punkVal = slot.unk;
            break;
        case param_plan::shape::record:
            v.vt = VT_RECORD;
            v.pvRecord = slot.record;
            v.pRecInfo = plan.record.get();
            // The VARIANT releases its IRecordInfo when cleared, while the plan keeps its own, so
            // the VARIANT needs a reference of its own.
            v.pRecInfo->AddRef();
            break;
        default:
            break;
    }
    // The value now belongs to v, so release_all must no longer free it.
    plan.owned = false;
}

// Only owned slots are freed, so an in record read in place, or a value already moved to the
// caller, is left alone.
void free_slot(param_plan& plan, arg_slot& slot) {
    if (!plan.owned) return;
    plan.owned = false;
    switch (plan.kind) {
        case param_plan::shape::value:
            if (plan.vt == VT_BSTR) SysFreeString(slot.bstr);
            break;
        case param_plan::shape::variant:
            VariantClear(&slot.var);
            break;
        case param_plan::shape::interface:
            if (slot.unk) slot.unk->Release();
            break;
        case param_plan::shape::record:
            plan.record->RecordDestroy(slot.record);
            break;
        default:
            break;
    }
}

// A by-reference argument must point somewhere.
bool null_reference(const VARIANT& arg) { return (arg.vt & VT_BYREF) && !arg.byref; }

// Fills the slot of an in (or in/out) parameter from its argument.
HRESULT load_in(param_plan& plan, const VARIANT& arg, arg_slot& slot) {
    // One level of VT_BYREF | VT_VARIANT is followed, and a null reference at either level is
    // refused before anything is read through it.
    const VARIANT* src = &arg;
    if (null_reference(arg)) return DISP_E_TYPEMISMATCH;
    if (arg.vt == (VT_BYREF | VT_VARIANT)) src = arg.pvarVal;
    if (null_reference(*src)) return DISP_E_TYPEMISMATCH;
    const VARTYPE base = src->vt & ~VT_BYREF;
    switch (plan.kind) {
        case param_plan::shape::value: {
            VARIANT converted;
            VariantInit(&converted);
            // A failing coercion returns its own HRESULT, for example DISP_E_TYPEMISMATCH for "x"
            // or DISP_E_OVERFLOW for 2^40 into VT_I4.
            const HRESULT hr = VariantChangeType(&converted, src, 0, plan.vt);
            if (FAILED(hr)) return hr;
            value_to_slot(plan, converted, slot);
            plan.owned = true;
            return S_OK;
        }
        case param_plan::shape::variant: {
            VariantInit(&slot.var);
            // VariantCopyInd removes any reference, so the member sees a value: a by-reference
            // BSTR arrives as a plain VT_BSTR.
            const HRESULT hr = VariantCopyInd(&slot.var, src);
            if (FAILED(hr)) return hr;
            plan.owned = true;
            return S_OK;
        }
        case param_plan::shape::interface: {
            slot.unk = nullptr;
            // An empty argument passes a null interface pointer.
            if (base == VT_EMPTY) return S_OK;
            if (base != VT_DISPATCH && base != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
            IUnknown* p = (src->vt & VT_BYREF) ? *src->ppunkVal : src->punkVal;
            if (!p) return S_OK;
            void* object = nullptr;
            // The QueryInterface reference is the one the slot owns and free_slot releases; an
            // object without the interface is a type mismatch.
            if (FAILED(p->QueryInterface(plan.iid, &object))) return DISP_E_TYPEMISMATCH;
            slot.unk = static_cast<IUnknown*>(object);
            plan.owned = true;
            return S_OK;
        }
        case param_plan::shape::record: {
            if (base != VT_RECORD || !src->pRecInfo || !src->pvRecord ||
                !plan.record->IsMatchingType(src->pRecInfo))
                return DISP_E_TYPEMISMATCH;
            // An in/out record is copied into a fresh record, which the member may change and
            // store_out copies back.
            if (!plan.out) {
                slot.record = src->pvRecord;  // read in place; the caller keeps it
                return S_OK;
            }
            slot.record = plan.record->RecordCreate();
            if (!slot.record) return E_OUTOFMEMORY;
            plan.owned = true;
            return plan.record->RecordCopy(src->pvRecord, slot.record);
        }
        default:
            return DISP_E_BADVARTYPE;
    }
}

// Prepares the slot an out parameter is written to.
HRESULT prepare_out(param_plan& plan, arg_slot& slot) {
    // owned is set for every shape, so whatever the member writes into an out slot is freed if the
    // call fails.
    switch (plan.kind) {
        case param_plan::shape::variant:
            VariantInit(&slot.var);
            break;
        case param_plan::shape::record:
            slot.record = plan.record->RecordCreate();
            if (!slot.record) return E_OUTOFMEMORY;
            break;
        default:
            break;  // slots start zeroed
    }
    plan.owned = true;
    return S_OK;
}

// Whether an out argument can receive the parameter's value.
bool accepts_out(const param_plan& plan, const VARIANT& arg) {
    // Out values are never coerced: a VT_BYREF | VT_VARIANT target takes any shape, while other
    // targets must match exactly, except that an interface may also go to a VT_UNKNOWN reference.
    if (!(arg.vt & VT_BYREF) || !arg.byref) return false;
    const VARTYPE base = arg.vt & ~VT_BYREF;
    if (base == VT_VARIANT) return true;
    switch (plan.kind) {
        case param_plan::shape::value:
            return base == plan.vt;
        case param_plan::shape::interface:
            return base == plan.vt || base == VT_UNKNOWN;
        case param_plan::shape::record:
            return base == VT_RECORD && arg.pRecInfo && plan.record->IsMatchingType(arg.pRecInfo);
        default:
            return false;
    }
}

// Writes an out parameter's value to its by-reference argument. A VARIANT is always
// initialised and is cleared first; a BSTR, interface or record slot is only freed first
// when its value went in (in/out): a pure out slot may hold anything.
HRESULT store_out(param_plan& plan, arg_slot& slot, VARIANT& arg) {
    // For a VARIANT target, slot_to_variant moves the value into it after the clear.
    const VARTYPE base = arg.vt & ~VT_BYREF;
    if (base == VT_VARIANT) {
        VariantClear(arg.pvarVal);
        slot_to_variant(plan, slot, *arg.pvarVal);
        return S_OK;
    }
    switch (plan.kind) {
        case param_plan::shape::value: {
            if (plan.vt == VT_BSTR && plan.in) SysFreeString(*arg.pbstrVal);
            VARIANT v;
            slot_to_variant(plan, slot, v);
            // Bytes written: 8 for VT_I8, VT_UI8 and VT_R8, the size of a pointer for VT_BSTR, 2
            // for VT_I2 and VT_BOOL, 4 otherwise; copying from &v.llVal works because the union
            // members share one address.
            const std::size_t size = plan.vt == VT_I8 || plan.vt == VT_UI8 || plan.vt == VT_R8 ? 8
                                     : plan.vt == VT_BSTR                     ? sizeof(BSTR)
                                     : plan.vt == VT_I2 || plan.vt == VT_BOOL ? 2
                                                                              : 4;
            std::memcpy(arg.byref, &v.llVal, size);
            return S_OK;
        }
        case param_plan::shape::interface:
            // The reference that load_in or the member stored in the slot passes to the caller
            // unchanged.
            if (plan.in && *arg.ppunkVal) (*arg.ppunkVal)->Release();
            *arg.ppunkVal = slot.unk;
            plan.owned = false;
            return S_OK;
        case param_plan::shape::record: {
            if (!plan.in) {
                // Nothing of the caller's is in there to free: start from an empty record.
                ULONG size = 0;
                if (FAILED(arg.pRecInfo->GetSize(&size))) return DISP_E_TYPEMISMATCH;
                std::memset(arg.pvRecord, 0, size);
            }
            const HRESULT hr = arg.pRecInfo->RecordCopy(slot.record, arg.pvRecord);
            free_slot(plan, slot);
            return hr;
        }
        default:
            return DISP_E_BADVARTYPE;
    }
}

// Leaves an out argument empty after a failed call. `written`: it holds what this call
// put there, which is freed; otherwise nothing in it is ours to free.
void clear_out(const param_plan& plan, VARIANT& arg, bool written) {
    // A pure out VARIANT that was not written is left as the caller gave it.
    const VARTYPE base = arg.vt & ~VT_BYREF;
    if (base == VT_VARIANT) {
        if (written) VariantClear(arg.pvarVal);
        return;
    }
    switch (plan.kind) {
        case param_plan::shape::value:
            if (plan.vt == VT_BSTR) {
                if (written) SysFreeString(*arg.pbstrVal);
                *arg.pbstrVal = nullptr;
            }
            break;
        case param_plan::shape::interface:
            if (written && *arg.ppunkVal) (*arg.ppunkVal)->Release();
            *arg.ppunkVal = nullptr;
            break;
        case param_plan::shape::record:
            if (written) {
                arg.pRecInfo->RecordClear(arg.pvRecord);
            } else if (ULONG size = 0; SUCCEEDED(arg.pRecInfo->GetSize(&size))) {
                std::memset(arg.pvRecord, 0, size);
            }
            break;
        default:
            break;
    }
}

// A put asks only for the propput entry. Otherwise a method wins over a property get of the same
// DISPID, and a get is taken only while nothing else has been found.
const member_description* pick_member(const type_description& type, MEMBERID memid, WORD flags) {
    const member_description* found = nullptr;
    for (const member_description& m : type.members) {
        if (m.dispid != memid) continue;
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            if (m.kind == member_kind::propput) found = &m;
        } else if ((flags & DISPATCH_METHOD) && m.kind == member_kind::method) {
            found = &m;
        } else if ((flags & DISPATCH_PROPERTYGET) && m.kind == member_kind::propget && !found) {
            found = &m;
        }
    }
    return found;
}

// GetErrorInfo takes the error object off the thread, so without an EXCEPINFO it has to be put
// back for the caller to read.
HRESULT exception_from(HRESULT hr, EXCEPINFO* excep) {
    com_ptr<IErrorInfo> error;
    GetErrorInfo(0, error.put());
    if (!excep) {
        // The caller reads the error object itself.
        if (error) SetErrorInfo(0, error.get());
        return DISP_E_EXCEPTION;
    }
    std::memset(excep, 0, sizeof *excep);
    excep->scode = hr;
    if (error) {
        error->GetSource(&excep->bstrSource);
        error->GetDescription(&excep->bstrDescription);
        error->GetHelpFile(&excep->bstrHelpFile);
        error->GetHelpContext(&excep->dwHelpContext);
    }
    return DISP_E_EXCEPTION;
}

}  // namespace

namespace {

// The steps run in this order: pick the member, plan each parameter, bind named and then
// positional arguments, fill the slots, call, store the outs, and move the retval into result. A
// failure before the call frees the slots and writes nothing to the caller.
HRESULT invoke_member(type_info_object& info, void* instance, MEMBERID memid, WORD flags,
                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* arg_error) {
    if (!instance || !params) return E_INVALIDARG;
    // Named arguments are a subset of all arguments, and a non-zero count needs its array.
    if (params->cNamedArgs > params->cArgs || (params->cArgs && !params->rgvarg) ||
        (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
    const member_description* m = pick_member(info.description(), memid, flags);
    // A member without a call function cannot be invoked, so it is treated as not found.
    if (!m || !m->call) return DISP_E_MEMBERNOTFOUND;

    const std::size_t count = m->params.size();
    std::vector<param_plan> plans;
    plans.reserve(count);
    for (const param_description& p : m->params) plans.push_back(plan_for(info.library(), p));
    auto fail_at = [&](UINT arg, HRESULT hr) {
        if (arg_error) *arg_error = arg;
        return hr;
    };

    // Named arguments first: a put's value, then parameters by position.
    const UINT named = params->cNamedArgs;
    const bool put = m->kind == member_kind::propput;
    // value_param equal to count means no parameter is reserved for a put's value.
    std::size_t value_param = count;
    if (put) {
        value_param = count - 1;
        for (UINT k = 0; k < named; ++k)
            if (params->rgdispidNamedArgs[k] == DISPID_PROPERTYPUT) plans[value_param].arg = k;
        if (plans[value_param].arg < 0) return DISP_E_PARAMNOTFOUND;
    }
    for (UINT k = 0; k < named; ++k) {
        const DISPID id = params->rgdispidNamedArgs[k];
        if (put && id == DISPID_PROPERTYPUT) continue;
        // A named DISPID is a parameter position: it must be in range, and it may not be the
        // retval, a parameter already bound or the put's value.
        if (id < 0 || static_cast<std::size_t>(id) >= count || plans[id].retval ||
            plans[id].arg >= 0 || static_cast<std::size_t>(id) == value_param)
            return fail_at(k, DISP_E_PARAMNOTFOUND);
        plans[id].arg = static_cast<int>(k);
    }
    // Then positional arguments, the first parameter last in rgvarg.
    UINT positional = params->cArgs - named;
    for (std::size_t i = 0; i < count && positional > 0; ++i) {
        if (plans[i].retval || plans[i].arg >= 0 || i == value_param) continue;
        plans[i].arg = static_cast<int>(named + positional - 1);
        --positional;
    }
    // Arguments left over mean too many; an unbound parameter that is not a retval means too few.
    if (positional > 0) return DISP_E_BADPARAMCOUNT;
    for (const param_plan& plan : plans)
        if (!plan.retval && plan.arg < 0) return DISP_E_BADPARAMCOUNT;

    // The slots are value-initialised, one for each parameter; release_all frees only those marked
    // owned.
    std::vector<arg_slot> slots(count);
    auto release_all = [&] {
        for (std::size_t i = 0; i < count; ++i) free_slot(plans[i], slots[i]);
    };
    for (std::size_t i = 0; i < count; ++i) {
        param_plan& plan = plans[i];
        if (plan.kind == param_plan::shape::unsupported) {
            release_all();
            // A retval has no argument, so there is no index to report.
            return plan.retval ? DISP_E_BADVARTYPE : fail_at(plan.arg, DISP_E_BADVARTYPE);
        }
        HRESULT hr = S_OK;
        if (plan.retval) {
            hr = prepare_out(plan, slots[i]);
        } else {
            VARIANT& arg = params->rgvarg[plan.arg];
            // Out is checked before in, so an in/out parameter must also be passed by a reference
            // accepts_out takes.
            if (plan.out && !accepts_out(plan, arg))
                hr = DISP_E_TYPEMISMATCH;
            else if (plan.in)
                hr = load_in(plan, arg, slots[i]);
            else
                hr = prepare_out(plan, slots[i]);
        }
        if (FAILED(hr)) {
            release_all();
            return plan.retval ? hr : fail_at(plan.arg, hr);
        }
    }

    // result is initialised, not cleared: a value the caller left in it is dropped, not freed.
    if (result) VariantInit(result);
    SetErrorInfo(0, nullptr);  // what the member reports is all that counts
    // A member that throws fails like one that returns the matching HRESULT.
    const HRESULT hr = exception_boundary([&] { return m->call(*m, instance, slots.data()); });
    // The member's outs are not copied to the caller; every slot is freed and the failure becomes
    // DISP_E_EXCEPTION.
    if (FAILED(hr)) {
        release_all();
        return exception_from(hr, excep);
    }

    for (std::size_t i = 0; i < count; ++i) {
        param_plan& plan = plans[i];
        if (!plan.out || plan.retval) continue;
        // Outs are stored before the retval, so a failed store never leaves a value in result.
        const HRESULT w = store_out(plan, slots[i], params->rgvarg[plan.arg]);
        if (FAILED(w)) {
            // All or nothing: what was written is freed and the outs are left cleared.
            // An in/out value not reached yet is still the caller's, as it came in.
            for (std::size_t j = 0; j < count; ++j) {
                // j <= i were written by this call, the failing one included, and are freed; a
                // later pure out is only nulled or zeroed, while a later in/out still holds the
                // caller's own value.
                if (!plans[j].out || plans[j].retval || (j > i && plans[j].in)) continue;
                clear_out(plans[j], params->rgvarg[plans[j].arg], j <= i);
            }
            release_all();
            return fail_at(plan.arg, w);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        // When result is null, the retval stays owned and release_all frees it.
        if (plans[i].retval && result) slot_to_variant(plans[i], slots[i], *result);
    }
    release_all();
    return S_OK;
}

}  // namespace

HRESULT invoke(type_info_object& info, void* instance, MEMBERID memid, WORD flags,
               DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* arg_error) {
    // This outer boundary also turns a throw during binding or storing, outside the member's own
    // call, into an HRESULT.
    return exception_boundary([&] {
        return invoke_member(info, instance, memid, flags, params, result, excep, arg_error);
    });
}

}  // namespace com::typelib_internal
