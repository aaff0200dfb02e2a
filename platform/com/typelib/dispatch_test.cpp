// The test server end to end: created by ProgID, called through its virtual table and
// through IDispatch answered from its registered type library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"
#include "platform/com/typelib/type_library.h"
#include "platform/com/typelib/typelib_test_support.h"

namespace typelib_test {
namespace {

using com::com_ptr;

// The temporaries these return last to the end of the full expression, so arguments built inline
// in an invoke call stay valid until Invoke has returned.
com::variant text(std::u16string_view value) { return com::variant(value); }
com::variant number(LONG value) { return com::variant(value); }

// The argument only points at target and owns nothing, so the caller keeps target alive; Invoke
// reads an in value through it and, for an out parameter, clears target before writing the result
// there.
VARIANT by_ref(VARIANT* target) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = target;
    return v;
}

// One Invoke with the arguments in their natural order (DISPPARAMS wants them reversed).
struct call_result {
    // E_FAIL until invoke stores the real result, so a call that never ran cannot look like
    // success.
    HRESULT hr = E_FAIL;
    com::variant value;
    EXCEPINFO excep{};
    // 99 is no argument index any test uses: it stays 99 unless Invoke reports a failing argument.
    UINT arg_error = 99;

    // Invoke fills these strings only when a member fails; excep starts zeroed, so on success all
    // three are null.
    ~call_result() {
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
    }
};

// The vector is taken by value, so the reversed copy below is rebuilt on every call and the
// caller's list is left in its natural order.
void invoke(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args, call_result& out,
            std::vector<DISPID> named = {}) {
    // The first natural argument ends up last: {a, b} becomes rgvarg {b, a}. The named DISPIDs
    // then pair with rgvarg[0], rgvarg[1] and so on, which are the last arguments in natural
    // order.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // With no named arguments named.data() may be null; invoke_member accepts that because
    // cNamedArgs is 0.
    DISPPARAMS params{reversed.data(), named.data(), static_cast<UINT>(reversed.size()),
                      static_cast<UINT>(named.size())};
    // dispatch_impl refuses any riid but IID_NULL, and any reported argument index points into the
    // reversed array.
    out.hr = d->Invoke(id, IID_NULL, 0x409, flags, &params, &out.value, &out.excep, &out.arg_error);
}

// The name is taken by value so that data() can serve as the writable LPOLESTR the call wants; a
// failed lookup is flagged by EXPECT and still returns whatever the call left in id.
DISPID id_of(IDispatch* d, std::u16string name) {
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id), S_OK);
    return id;
}

// Each test gets a fresh widget created by test_widget_vi_progid and its IDispatch from a
// QueryInterface on it; type information is loaded by the first dispatch call.
class DispatchTest : public RegisteredServerTest {
  protected:
    void SetUp() override {
        RegisteredServerTest::SetUp();
        ASSERT_EQ(com::create_instance(test_widget_vi_progid, widget_), S_OK);
        ASSERT_EQ(widget_.query(dispatch_), S_OK);
    }
    // A put needs its value named DISPID_PROPERTYPUT: invoke_member looks for that name and fails
    // with DISP_E_PARAMNOTFOUND without it (see the DispatchErrors case).
    void put(std::u16string name, const VARIANT& value) {
        VARIANT arg = value;
        DISPID named = DISPID_PROPERTYPUT;
        call_result r;
        invoke(dispatch_.get(), id_of(dispatch_.get(), name), DISPATCH_PROPERTYPUT, {arg}, r,
               {named});
        ASSERT_EQ(r.hr, S_OK);
    }
    com_ptr<ITestWidget> widget_;
    com_ptr<IDispatch> dispatch_;
};

// Only the virtual table is used here, so the type library plays no part: Add(-2, 40) gives 38
// directly.
TEST_F(DispatchTest, CreatedByEitherProgIdAndCalledThroughTheVirtualTable) {
    com_ptr<ITestWidget> versioned;
    ASSERT_EQ(com::create_instance(test_widget_progid, versioned), S_OK);
    com::bstr echoed;
    ASSERT_EQ(versioned->Echo(com::bstr(u"hello").get(), echoed.out()), S_OK);
    EXPECT_EQ(echoed, u"hello");
    LONGLONG sum = 0;
    ASSERT_EQ(widget_->Add(-2, 40, &sum), S_OK);
    EXPECT_EQ(sum, 38);
    ASSERT_EQ(widget_->put_Name(com::bstr(u"w").get()), S_OK);
    com::bstr name;
    ASSERT_EQ(widget_->get_Name(name.out()), S_OK);
    EXPECT_EQ(name, u"w");
}

// dispatch_impl always reports one type information; index 0 gives the interface's own
// description, documented as ITestWidget, and any other index DISP_E_BADINDEX.
TEST_F(DispatchTest, TypeInformationOfTheDispatchedInterface) {
    UINT count = 0;
    ASSERT_EQ(dispatch_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    com_ptr<ITypeInfo> info;
    ASSERT_EQ(dispatch_->GetTypeInfo(0, 0x409, info.put()), S_OK);
    com::bstr name;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name, u"ITestWidget");
    EXPECT_EQ(dispatch_->GetTypeInfo(1, 0x409, info.put()), DISP_E_BADINDEX);
}

// Names are matched without regard to case, and each interface looks them up only in its own
// description: "Echo" belongs to ITestWidget, so ITestExtra answers DISP_E_UNKNOWNNAME and leaves
// DISPID_UNKNOWN.
TEST_F(DispatchTest, EachDualInterfaceAnswersFromItsOwnDescription) {
    EXPECT_EQ(id_of(dispatch_.get(), u"eCHO"), 1);
    EXPECT_EQ(id_of(dispatch_.get(), u"EXTRA"), 11);
    com_ptr<ITestExtra> extra;
    ASSERT_EQ(widget_.query(extra), S_OK);
    EXPECT_EQ(id_of(extra.get(), u"twice"), 2);

    std::u16string echo = u"Echo";
    LPOLESTR names[] = {echo.data()};
    DISPID id = 0;
    EXPECT_EQ(extra->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
}

// Each put goes through load_in's VariantChangeType: the text "42" becomes the VT_I4 Count and the
// VT_I4 number 7 widens to the VT_I8 Total.
TEST_F(DispatchTest, PropertiesArePutAndGotWithCoercion) {
    put(u"Name", text(u"alpha"));
    put(u"Count", text(u"42"));
    put(u"Total", number(7));

    struct Case {
        const char16_t* name;
        VARTYPE vt;
        const char16_t* as_text;
    };
    const Case cases[] = {
        {u"Name", VT_BSTR, u"alpha"},
        {u"count", VT_I4, u"42"},
        {u"TOTAL", VT_I8, u"7"},
    };
    // The gets return the declared types, not the types that were put, so each value is compared
    // as text after its own conversion to VT_BSTR.
    for (const Case& c : cases) {
        call_result r;
        invoke(dispatch_.get(), id_of(dispatch_.get(), c.name), DISPATCH_PROPERTYGET, {}, r);
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.value.vt, c.vt);
        com::variant as_text;
        ASSERT_EQ(VariantChangeType(&as_text, &r.value, 0, VT_BSTR), S_OK);
        EXPECT_EQ(com::bstr_view(as_text.bstrVal), c.as_text);
    }
    LONG count = 0;
    // The virtual table reads the same state that Invoke wrote.
    ASSERT_EQ(widget_->get_Count(&count), S_OK);
    EXPECT_EQ(count, 42);
}

TEST_F(DispatchTest, MethodsTakePositionalAndNamedArguments) {
    call_result r;
    // With both flags, pick_member prefers the method over any property get of the same DISPID;
    // the text "2" is coerced, so 2 + 3 = 5 comes back as the VT_I8 return value.
    invoke(dispatch_.get(), 2, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {text(u"2"), number(3)}, r);
    ASSERT_EQ(r.hr, S_OK);
    ASSERT_EQ(r.value.vt, VT_I8);
    EXPECT_EQ(r.value.llVal, 5);

    // Named arguments come first in rgvarg: b = 10, a = 1 by name.
    call_result named;
    // After reversal rgvarg is {10, 1}; named DISPID 0 takes rgvarg[0] = 10 and DISPID 1 takes
    // rgvarg[1] = 1, since named DISPIDs are parameter positions. The sum is 11.
    invoke(dispatch_.get(), 2, DISPATCH_METHOD, {number(1), number(10)}, named, {0, 1});
    ASSERT_EQ(named.hr, S_OK);
    EXPECT_EQ(named.value.llVal, 11);
}

// As the expectations show, member 6 returns the part before the first space and the length of the
// rest: "head of line" gives "head" and 7, the length of "of line".
TEST_F(DispatchTest, OutParametersAreWrittenToByReferenceArguments) {
    com::variant head(std::u16string_view(u"left over"));  // cleared before it is written
    LONG rest = -1;
    VARIANT rest_arg;
    VariantInit(&rest_arg);
    rest_arg.vt = VT_BYREF | VT_I4;
    rest_arg.plVal = &rest;
    call_result r;
    // head is reached through a VT_BYREF | VT_VARIANT argument, so store_out clears its old text
    // before writing; rest_arg must be exactly VT_BYREF | VT_I4 to match the long out parameter.
    invoke(dispatch_.get(), 6, DISPATCH_METHOD, {text(u"head of line"), by_ref(&head), rest_arg},
           r);
    ASSERT_EQ(r.hr, S_OK);
    // A member with no return value leaves result as the VT_EMPTY that invoke_member initialised.
    EXPECT_EQ(r.value.vt, VT_EMPTY);
    ASSERT_EQ(head.vt, VT_BSTR);
    EXPECT_EQ(com::bstr_view(head.bstrVal), u"head");
    EXPECT_EQ(rest, 7);

    // In and out: the value goes in and comes back doubled.
    com_ptr<ITestExtra> extra;
    ASSERT_EQ(widget_.query(extra), S_OK);
    com::variant value(LONG{21});
    call_result twice;
    // An in/out VARIANT: load_in reads 21 through the reference and store_out writes 42 back into
    // the same VARIANT.
    invoke(extra.get(), 2, DISPATCH_METHOD, {by_ref(&value)}, twice);
    ASSERT_EQ(twice.hr, S_OK);
    ASSERT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 42);
}

// arg_error is an index into rgvarg, so the first natural argument of a two-argument call reports
// 1. Failures found before any argument is bound, such as a missing member, a wrong count or a put
// without its named value, leave it at 99.
TEST_F(DispatchTest, DispatchErrors) {
    LONG not_by_ref_target = 0;
    VARIANT long_ref;
    VariantInit(&long_ref);
    long_ref.vt = VT_BYREF | VT_I4;
    long_ref.plVal = &not_by_ref_target;
    // 2^40 does not fit in 32 bits, so VariantChangeType gives DISP_E_OVERFLOW for the first
    // argument of member 2.
    com::variant huge(LONGLONG{1} << 40);
    com::variant holder;
    // The table holds shallow copies: these own the texts.
    const com::variant x = text(u"x"), y = text(u"y"), a = text(u"a"), b = text(u"b"),
                       c = text(u"c"), a_b = text(u"a b"), p = text(u"p");

    struct Case {
        const char* what;
        DISPID id;
        WORD flags;
        std::vector<VARIANT> args;
        std::vector<DISPID> named;
        HRESULT hr;
        UINT arg_error;  // 99: not set
    };
    const Case cases[] = {
        {"unknown member", 99, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND, 99},
        {"put on a method",
         1,
         DISPATCH_PROPERTYPUT,
         {x},
         {DISPID_PROPERTYPUT},
         DISP_E_MEMBERNOTFOUND,
         99},
        {"put on a get-only property",
         11,
         DISPATCH_PROPERTYPUT,
         {x},
         {DISPID_PROPERTYPUT},
         DISP_E_MEMBERNOTFOUND,
         99},
        {"too few arguments", 1, DISPATCH_METHOD, {}, {}, DISP_E_BADPARAMCOUNT, 99},
        {"too many arguments", 1, DISPATCH_METHOD, {a, b}, {}, DISP_E_BADPARAMCOUNT, 99},
        {"first argument no number",
         2,
         DISPATCH_METHOD,
         {x, number(1)},
         {},
         DISP_E_TYPEMISMATCH,
         1},
        {"second argument no number",
         2,
         DISPATCH_METHOD,
         {number(1), y},
         {},
         DISP_E_TYPEMISMATCH,
         0},
        {"argument out of range", 2, DISPATCH_METHOD, {huge, number(1)}, {}, DISP_E_OVERFLOW, 1},
        {"put without its named value", 3, DISPATCH_PROPERTYPUT, {x}, {}, DISP_E_PARAMNOTFOUND, 99},
        {"unknown named argument",
         2,
         DISPATCH_METHOD,
         {number(1), number(2)},
         {0, 7},
         DISP_E_PARAMNOTFOUND,
         1},
        {"out argument not by reference",
         6,
         DISPATCH_METHOD,
         {a_b, c, long_ref},
         {},
         DISP_E_TYPEMISMATCH,
         1},
        {"out argument of another type",
         6,
         DISPATCH_METHOD,
         {a_b, long_ref, by_ref(&holder)},
         {},
         DISP_E_TYPEMISMATCH,
         1},
        {"record expected", 12, DISPATCH_METHOD, {p, number(1)}, {}, DISP_E_TYPEMISMATCH, 1},
    };
    // No case reaches the member, so result is never written and stays VT_EMPTY.
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        call_result r;
        invoke(dispatch_.get(), t.id, t.flags, t.args, r, t.named);
        EXPECT_EQ(r.hr, t.hr);
        EXPECT_EQ(r.arg_error, t.arg_error);
        EXPECT_EQ(r.value.vt, VT_EMPTY);
    }

    // dispatch_impl checks riid before it loads anything, so the null out pointers are never used.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    std::u16string name = u"Name";
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    EXPECT_EQ(dispatch_->Invoke(3, IID_IDispatch, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr,
                                nullptr),
              DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_IDispatch, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
}

// load_in and accepts_out test for a null reference before anything is followed, including the one
// reached through a VT_BYREF | VT_VARIANT argument. An out text gets index 1 because rgvarg is
// {rest, null_text, a_b}, and an out number gets index 0.
TEST_F(DispatchTest, NullReferencesAreRefusedNeverFollowed) {
    VARIANT null_text;
    VariantInit(&null_text);
    null_text.vt = VT_BYREF | VT_BSTR;  // pbstrVal null
    VARIANT null_long = null_text;
    null_long.vt = VT_BYREF | VT_I4;
    VARIANT null_variant = null_text;
    null_variant.vt = VT_BYREF | VT_VARIANT;
    VARIANT to_null_text = by_ref(&null_text);
    const com::variant a_b = text(u"a b");
    com::variant rest(LONG{0});

    struct Case {
        const char* what;
        DISPID id;
        std::vector<VARIANT> args;
        UINT arg_error;
    };
    const Case cases[] = {
        {"in text", 1, {null_text}, 0},
        {"in variant", 9, {null_variant}, 0},
        {"in variant holding a null reference", 9, {to_null_text}, 0},
        {"in text through a variant", 1, {to_null_text}, 0},
        {"out text", 6, {a_b, null_text, by_ref(&rest)}, 1},
        {"out number", 6, {a_b, by_ref(&rest), null_long}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        call_result r;
        invoke(dispatch_.get(), c.id, DISPATCH_METHOD, c.args, r);
        EXPECT_EQ(r.hr, DISP_E_TYPEMISMATCH);
        EXPECT_EQ(r.arg_error, c.arg_error);
    }
    com_ptr<ITestExtra> extra;
    ASSERT_EQ(widget_.query(extra), S_OK);
    call_result in_out;
    // An in/out parameter must pass accepts_out first, and a reference with a null pointer fails
    // it.
    invoke(extra.get(), 2, DISPATCH_METHOD, {null_long}, in_out);
    EXPECT_EQ(in_out.hr, DISP_E_TYPEMISMATCH);
}

// store_out frees a BSTR only when the parameter is also in, so this pointer is overwritten
// unread; head then holds a string the call allocated, which the test frees itself.
TEST_F(DispatchTest, WhatACallerLeavesInAPureOutSlotIsNeitherFreedNorReleased) {
    // Not a BSTR at all: freeing it would crash.
    BSTR head = reinterpret_cast<BSTR>(std::uintptr_t{0x10});
    VARIANT head_arg;
    VariantInit(&head_arg);
    head_arg.vt = VT_BYREF | VT_BSTR;
    head_arg.pbstrVal = &head;
    LONG rest = -1;
    VARIANT rest_arg;
    VariantInit(&rest_arg);
    rest_arg.vt = VT_BYREF | VT_I4;
    rest_arg.plVal = &rest;
    call_result r;
    invoke(dispatch_.get(), 6, DISPATCH_METHOD, {text(u"left right"), head_arg, rest_arg}, r);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(com::bstr_view(head), u"left");
    EXPECT_EQ(rest, 5);
    SysFreeString(head);
}

// exception_boundary turns the throw into an HRESULT inside invoke_member, and exception_from
// copies it into scode together with whatever error object is on the thread; out of memory leaves
// an empty description.
TEST_F(DispatchTest, AMemberThatThrowsFailsWithoutTheExceptionLeavingInvoke) {
    const struct {
        std::u16string text;
        HRESULT scode;
        std::u16string description;
    } cases[] = {
        {u"throw the disk is gone", E_UNEXPECTED, u"Unexpected failure: the disk is gone"},
        {u"throw out of memory", E_OUTOFMEMORY, u""},
    };
    for (const auto& c : cases) {
        call_result r;
        invoke(dispatch_.get(), 10, DISPATCH_METHOD, {text(c.text)}, r);
        EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(r.excep.scode, c.scode);
        EXPECT_EQ(com::bstr_view(r.excep.bstrDescription), c.description);
    }
}

// For member 10, a text gives E_FAIL with that text as description, and an empty text gives
// E_NOTIMPL with no error object.
TEST_F(DispatchTest, FailingMemberBecomesAnExceptionWithItsDescription) {
    call_result described;
    invoke(dispatch_.get(), 10, DISPATCH_METHOD, {text(u"engine said no")}, described);
    EXPECT_EQ(described.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(described.excep.scode, E_FAIL);
    EXPECT_EQ(com::bstr_view(described.excep.bstrDescription), u"engine said no");

    // An error object left from before is no description of this failure.
    com::report_error(E_FAIL, {GUID_NULL, u"", u"stale", u"", 0});
    // invoke_member clears the thread's error object before calling the member, so the stale one
    // set just above cannot become this failure's description.
    call_result bare;
    invoke(dispatch_.get(), 10, DISPATCH_METHOD, {text(u"")}, bare);
    EXPECT_EQ(bare.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(bare.excep.scode, E_NOTIMPL);
    EXPECT_EQ(bare.excep.bstrDescription, nullptr);

    // Without an EXCEPINFO the caller finds the error object on the thread.
    VARIANT arg = text(u"kept for the caller").detach();
    DISPPARAMS params{&arg, nullptr, 1, 0};
    EXPECT_EQ(
        dispatch_->Invoke(10, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
        DISP_E_EXCEPTION);
    VariantClear(&arg);
    com::error_details details;
    // exception_from puts the error object back on the thread when there is no EXCEPINFO, because
    // reading it took it off.
    ASSERT_TRUE(com::take_error(details));
    EXPECT_EQ(details.description, u"kept for the caller");
}

// Member 7 returns its record through an out parameter and member 8 in a VARIANT; both records
// come from Name and Count at the time of the call.
TEST_F(DispatchTest, RecordsComeBackInVariantsThatOutliveLaterCalls) {
    put(u"Name", text(u"first"));
    put(u"Count", number(3));
    call_result from_out;
    invoke(dispatch_.get(), 7, DISPATCH_METHOD, {}, from_out);
    call_result from_variant;
    invoke(dispatch_.get(), 8, DISPATCH_METHOD, {}, from_variant);
    for (call_result* r : {&from_out, &from_variant}) {
        ASSERT_EQ(r->hr, S_OK);
        ASSERT_EQ(r->value.vt, VT_RECORD);
        ASSERT_NE(r->value.pRecInfo, nullptr);
    }

    // Later calls change the object; the records keep what they were given.
    put(u"Name", text(u"second"));
    call_result again;
    invoke(dispatch_.get(), 8, DISPATCH_METHOD, {}, again);
    // Releasing the object shows the records do not depend on it: slot_to_variant gave each
    // VARIANT its own IRecordInfo reference.
    widget_.reset();
    dispatch_.reset();

    // The copy is read after its source was cleared, so it must hold record data of its own; the
    // expected Id is all bits set.
    com::variant copy(from_variant.value);
    from_variant.value.clear();
    for (VARIANT* v : {static_cast<VARIANT*>(&from_out.value), static_cast<VARIANT*>(&copy)}) {
        com::variant label, x, id;
        ASSERT_EQ(v->pRecInfo->GetField(v->pvRecord, u"Label", &label), S_OK);
        EXPECT_EQ(com::bstr_view(label.bstrVal), u"origin-first");
        ASSERT_EQ(v->pRecInfo->GetField(v->pvRecord, u"x", &x), S_OK);
        EXPECT_EQ(x.vt, VT_I4);
        EXPECT_EQ(x.lVal, 3);
        ASSERT_EQ(v->pRecInfo->GetField(v->pvRecord, u"Id", &id), S_OK);
        EXPECT_EQ(id.vt, VT_UI8);
        EXPECT_EQ(id.ullVal, ~ULONGLONG{0});
    }
    // Made after Name changed, this record carries the new label, while the earlier two keep
    // "origin-first".
    com::variant label;
    ASSERT_EQ(again.value.pRecInfo->GetField(again.value.pvRecord, u"Label", &label), S_OK);
    EXPECT_EQ(com::bstr_view(label.bstrVal), u"origin-second");
}

// Member 12 takes the record and a text coerced to a number; the expected "origin-p:9" matches x 4
// moved by 5.
TEST_F(DispatchTest, RecordsAndVariantsGoIn) {
    put(u"Name", text(u"p"));
    put(u"Count", number(4));
    call_result point;
    invoke(dispatch_.get(), 7, DISPATCH_METHOD, {}, point);
    ASSERT_EQ(point.hr, S_OK);
    call_result moved;
    invoke(dispatch_.get(), 12, DISPATCH_METHOD, {point.value, text(u"5")}, moved);
    ASSERT_EQ(moved.hr, S_OK);
    EXPECT_EQ(com::bstr_view(moved.value.bstrVal), u"origin-p:9");

    com::variant inner(std::u16string_view(u"hi"));
    struct Case {
        VARIANT arg;
        const char16_t* expected;
    };
    // Member 9 answers with the VARTYPE and value it received: VT_I4 is 3, VT_BSTR 8 and VT_I8 20.
    // The by-reference argument arrives as 8 because load_in copies through the reference with
    // VariantCopyInd.
    const Case cases[] = {
        {number(5), u"3:5"},
        {by_ref(&inner), u"8:hi"},
        {com::variant(LONGLONG{-9}), u"20:-9"},
    };
    for (const Case& c : cases) {
        call_result r;
        invoke(dispatch_.get(), 9, DISPATCH_METHOD, {c.arg}, r);
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_EQ(com::bstr_view(r.value.bstrVal), c.expected);
    }
}

// DISPID 11 is the get-only property "Extra"; its interface result comes back as VT_DISPATCH and
// leads to the same object.
TEST_F(DispatchTest, InterfaceResultsAreDispatchPointersOfTheSameObject) {
    call_result r;
    invoke(dispatch_.get(), 11, DISPATCH_PROPERTYGET, {}, r);
    ASSERT_EQ(r.hr, S_OK);
    ASSERT_EQ(r.value.vt, VT_DISPATCH);
    EXPECT_TRUE(com::same_object(r.value.pdispVal, widget_.get()));
    call_result version;
    // The returned pointer dispatches from its own description, where DISPID 1 is a property get,
    // unlike the widget's method with that DISPID.
    invoke(r.value.pdispVal, 1, DISPATCH_PROPERTYGET, {}, version);
    ASSERT_EQ(version.hr, S_OK);
    EXPECT_EQ(com::bstr_view(version.value.bstrVal), u"1.0");
}

// IProvideClassInfo describes the coclass rather than an interface, so the name read is
// TestWidget.
TEST_F(DispatchTest, ClassInformation) {
    com_ptr<IProvideClassInfo> provide;
    ASSERT_EQ(widget_.query(provide), S_OK);
    com_ptr<ITypeInfo> info;
    ASSERT_EQ(provide->GetClassInfo(info.put()), S_OK);
    com::bstr name;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name, u"TestWidget");

    com_ptr<IProvideClassInfo2> provide2;
    ASSERT_EQ(widget_.query(provide2), S_OK);
    GUID source{};
    ASSERT_EQ(provide2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_EQ(source, DIID__ITestWidgetEvents);
    // Only GUIDKIND_DEFAULT_SOURCE_DISP_IID is a defined kind; any other value is refused.
    EXPECT_EQ(provide2->GetGUID(2, &source), E_INVALIDARG);
}

}  // namespace
}  // namespace typelib_test
