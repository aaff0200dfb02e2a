// ITypeLib and ITypeInfo as built from the test server's description.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/typelib/class_info.h"
#include "platform/com/typelib/testserver/test_server.h"
#include "platform/com/typelib/testserver/test_server_library.h"
#include "platform/com/typelib/type_library.h"

namespace typelib_test {
namespace {

using com::com_ptr;

// Each test builds a fresh ITypeLib straight from the description, so nothing here depends on
// registration.
class TypeInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(com::create_type_library(test_server_library(), lib_.put()), S_OK);
    }
    // A failed lookup is recorded as a non-fatal expectation and returns an empty pointer, so
    // callers must check the result before using it.
    com_ptr<ITypeInfo> info_of(const GUID& guid) {
        com_ptr<ITypeInfo> info;
        EXPECT_EQ(lib_->GetTypeInfoOfGuid(guid, info.put()), S_OK);
        return info;
    }
    // MEMBERID_NIL asks for the type's own name, and a member id asks for that member's name.
    static std::u16string name_of(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL) {
        com::bstr name;
        EXPECT_EQ(info->GetDocumentation(memid, name.out(), nullptr, nullptr, nullptr), S_OK);
        return name.str();
    }
    // The index counts every function separately, so a property's get and put have separate
    // indices.
    const FUNCDESC& func(ITypeInfo* info, UINT index) {
        FUNCDESC* desc = nullptr;
        EXPECT_EQ(info->GetFuncDesc(index, &desc), S_OK);
        return *desc;
    }
    com_ptr<ITypeLib> lib_;
};

TEST_F(TypeInfoTest, LibraryAttributesAndDocumentation) {
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_TypelibTest);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->lcid, 0x409u);
    lib_->ReleaseTLibAttr(attr);

    com::bstr name, help;
    ASSERT_EQ(lib_->GetDocumentation(-1, name.out(), help.out(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name, u"TypelibTest");
    EXPECT_EQ(help, u"TypelibTest 1.0 Type Library");
    // There are five type infos with indices 0 to 4, so index 5 is one past the end.
    EXPECT_EQ(lib_->GetTypeInfoCount(), 5u);
    EXPECT_EQ(lib_->GetDocumentation(5, name.out(), nullptr, nullptr, nullptr),
              TYPE_E_ELEMENTNOTFOUND);

    com_ptr<ITypeInfo> none;
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(GUID_NULL, none.put()), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeInfoTest, TypeAttributesOfEveryKind) {
    struct Case {
        GUID guid;
        const char16_t* name;
        TYPEKIND kind;
        WORD funcs, vars, impl_types, flags;
        ULONG size;
    };
    const WORD dual = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
    // Each dispinterface has one implemented type, its IDispatch base. The record has none, and
    // the coclass has its three listed interfaces. Every type except the record reports pointer
    // size.
    const Case cases[] = {
        {GUID_TestPoint, u"TestPoint", TKIND_RECORD, 0, 5, 0, 0, sizeof(TestPoint)},
        {IID_ITestWidget, u"ITestWidget", TKIND_DISPATCH, 15, 0, 1, dual, sizeof(void*)},
        {IID_ITestExtra, u"ITestExtra", TKIND_DISPATCH, 2, 0, 1, dual, sizeof(void*)},
        {DIID__ITestWidgetEvents, u"_ITestWidgetEvents", TKIND_DISPATCH, 0, 0, 1,
         TYPEFLAG_FDISPATCHABLE, sizeof(void*)},
        {CLSID_TestWidget, u"TestWidget", TKIND_COCLASS, 0, 0, 3,
         TYPEFLAG_FCANCREATE | TYPEFLAG_FAGGREGATABLE, sizeof(void*)},
    };
    for (const Case& c : cases) {
        // Narrowing each char16_t to char is enough for these ASCII names.
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        com_ptr<ITypeInfo> info = info_of(c.guid);
        ASSERT_TRUE(info);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->guid, c.guid);
        EXPECT_EQ(attr->typekind, c.kind);
        EXPECT_EQ(attr->cFuncs, c.funcs);
        EXPECT_EQ(attr->cVars, c.vars);
        EXPECT_EQ(attr->cImplTypes, c.impl_types);
        EXPECT_EQ(attr->wTypeFlags, c.flags);
        EXPECT_EQ(attr->cbSizeInstance, c.size);
        info->ReleaseTypeAttr(attr);
        EXPECT_EQ(name_of(info.get()), c.name);

        com_ptr<ITypeLib> container;
        // 99 is a sentinel value that GetContainingTypeLib must overwrite with the real index.
        UINT index = 99;
        ASSERT_EQ(info->GetContainingTypeLib(container.put(), &index), S_OK);
        EXPECT_EQ(container.get(), lib_.get());
        com_ptr<ITypeInfo> again;
        ASSERT_EQ(lib_->GetTypeInfo(index, again.put()), S_OK);
        // Fetching by the reported index returns the same ITypeInfo object, not just an equal one.
        EXPECT_EQ(again.get(), info.get());
    }
}

TEST_F(TypeInfoTest, FunctionDescriptionsCarryKindsTypesAndDirections) {
    com_ptr<ITypeInfo> widget = info_of(IID_ITestWidget);
    // Add(a: int in, b: long in, sum: int64* out retval)
    const FUNCDESC& add = func(widget.get(), 1);
    EXPECT_EQ(add.memid, 2);
    EXPECT_EQ(add.invkind, INVOKE_FUNC);
    ASSERT_EQ(add.cParams, 3);
    EXPECT_EQ(add.lprgelemdescParam[0].tdesc.vt, VT_INT);
    EXPECT_EQ(add.lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FIN);
    EXPECT_EQ(add.lprgelemdescParam[1].tdesc.vt, VT_I4);
    EXPECT_EQ(add.lprgelemdescParam[2].tdesc.vt, VT_PTR);
    EXPECT_EQ(add.lprgelemdescParam[2].tdesc.lptdesc->vt, VT_I8);
    EXPECT_EQ(add.lprgelemdescParam[2].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
    EXPECT_EQ(add.elemdescFunc.tdesc.vt, VT_HRESULT);

    // put Name(BSTR in)
    const FUNCDESC& put_name = func(widget.get(), 3);
    EXPECT_EQ(put_name.memid, 3);
    EXPECT_EQ(put_name.invkind, static_cast<INVOKEKIND>(INVOKE_PROPERTYPUT));
    ASSERT_EQ(put_name.cParams, 1);
    EXPECT_EQ(put_name.lprgelemdescParam[0].tdesc.vt, VT_BSTR);

    // Split(text: BSTR in, head: BSTR* out, rest: long* out)
    const FUNCDESC& split = func(widget.get(), 8);
    EXPECT_EQ(split.memid, 6);
    ASSERT_EQ(split.cParams, 3);
    // An out parameter without retval carries only PARAMFLAG_FOUT.
    EXPECT_EQ(split.lprgelemdescParam[1].paramdesc.wParamFlags, PARAMFLAG_FOUT);
    EXPECT_EQ(split.lprgelemdescParam[2].tdesc.lptdesc->vt, VT_I4);

    // get Extra(pVal: ITestExtra** out retval): the type is reached by its HREFTYPE.
    const FUNCDESC& extra = func(widget.get(), 13);
    const TYPEDESC& extra_type = extra.lprgelemdescParam[0].tdesc;
    ASSERT_EQ(extra_type.vt, VT_PTR);
    ASSERT_EQ(extra_type.lptdesc->vt, VT_PTR);
    ASSERT_EQ(extra_type.lptdesc->lptdesc->vt, VT_USERDEFINED);
    com_ptr<ITypeInfo> target;
    ASSERT_EQ(widget->GetRefTypeInfo(extra_type.lptdesc->lptdesc->hreftype, target.put()), S_OK);
    EXPECT_EQ(name_of(target.get()), u"ITestExtra");

    // GetPoint(point: TestPoint* out retval)
    const FUNCDESC& point = func(widget.get(), 9);
    const TYPEDESC& point_type = point.lprgelemdescParam[0].tdesc;
    ASSERT_EQ(point_type.lptdesc->vt, VT_USERDEFINED);
    ASSERT_EQ(widget->GetRefTypeInfo(point_type.lptdesc->hreftype, target.put()), S_OK);
    EXPECT_EQ(name_of(target.get()), u"TestPoint");

    FUNCDESC* none = nullptr;
    // 15 functions fill indices 0 to 14.
    EXPECT_EQ(widget->GetFuncDesc(15, &none), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeInfoTest, NamesAndDocumentationOfMembers) {
    com_ptr<ITypeInfo> widget = info_of(IID_ITestWidget);
    BSTR names[5] = {};
    UINT count = 0;
    // The names come back as the member name followed by its parameter names, so Split yields 4
    // names.
    ASSERT_EQ(widget->GetNames(6, names, 5, &count), S_OK);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(com::bstr_view(names[0]), u"Split");
    EXPECT_EQ(com::bstr_view(names[1]), u"text");
    EXPECT_EQ(com::bstr_view(names[2]), u"head");
    EXPECT_EQ(com::bstr_view(names[3]), u"rest");
    for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);

    // A property is named by its get, whose value parameter has a name.
    ASSERT_EQ(widget->GetNames(3, names, 5, &count), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(com::bstr_view(names[1]), u"pVal");
    for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
    EXPECT_EQ(widget->GetNames(99, names, 5, &count), TYPE_E_ELEMENTNOTFOUND);

    com::bstr name, help;
    ASSERT_EQ(widget->GetDocumentation(3, name.out(), help.out(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name, u"Name");
    // The documentation is the get's help string, not the put's "Sets the name".
    EXPECT_EQ(help, u"Gets the name");
    ASSERT_EQ(widget->GetDocumentation(MEMBERID_NIL, nullptr, help.out(), nullptr, nullptr), S_OK);
    EXPECT_EQ(help, u"ITestWidget Interface");
}

// The first name is looked up as a member, and the rest as that member's parameters. A parameter's
// id is its position: REST is 2 and text is 0. An unknown name gets MEMBERID_NIL and
// DISP_E_UNKNOWNNAME. When the member itself is unknown, every parameter also gets MEMBERID_NIL.
// ids starts at 12345 to show that every slot is written.
TEST_F(TypeInfoTest, IdsOfNamesIgnoreCaseAndNameParameters) {
    com_ptr<ITypeInfo> widget = info_of(IID_ITestWidget);
    struct Case {
        std::vector<std::u16string> names;
        HRESULT result;
        std::vector<MEMBERID> ids;
    };
    const Case cases[] = {
        {{u"sPlIt"}, S_OK, {6}},
        {{u"SPLIT", u"REST", u"text"}, S_OK, {6, 2, 0}},
        {{u"name"}, S_OK, {3}},
        {{u"Split", u"nothing"}, DISP_E_UNKNOWNNAME, {6, MEMBERID_NIL}},
        {{u"Nothing", u"text"}, DISP_E_UNKNOWNNAME, {MEMBERID_NIL, MEMBERID_NIL}},
    };
    for (const Case& c : cases) {
        std::vector<LPOLESTR> names;
        std::vector<std::u16string> storage = c.names;
        for (auto& n : storage) names.push_back(n.data());
        std::vector<MEMBERID> ids(names.size(), 12345);
        EXPECT_EQ(widget->GetIDsOfNames(names.data(), static_cast<UINT>(names.size()), ids.data()),
                  c.result);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(TypeInfoTest, ClassListsItsInterfacesAndDefaultSource) {
    com_ptr<ITypeInfo> widget_class = info_of(CLSID_TestWidget);
    struct Case {
        const char16_t* name;
        int flags;
    };
    const Case cases[] = {
        {u"ITestWidget", IMPLTYPEFLAG_FDEFAULT},
        {u"ITestExtra", 0},
        {u"_ITestWidgetEvents", IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
    };
    // The implemented types come in the order they are listed in the coclass description.
    for (UINT i = 0; i < 3; ++i) {
        HREFTYPE ref = 0;
        int flags = -1;
        com_ptr<ITypeInfo> target;
        ASSERT_EQ(widget_class->GetRefTypeOfImplType(i, &ref), S_OK);
        ASSERT_EQ(widget_class->GetImplTypeFlags(i, &flags), S_OK);
        ASSERT_EQ(widget_class->GetRefTypeInfo(ref, target.put()), S_OK);
        EXPECT_EQ(name_of(target.get()), cases[i].name);
        EXPECT_EQ(flags, cases[i].flags);
    }
    HREFTYPE ref = 0;
    // Only three types are implemented, so index 3 is out of range.
    EXPECT_EQ(widget_class->GetRefTypeOfImplType(3, &ref), TYPE_E_ELEMENTNOTFOUND);

    IID source{};
    ASSERT_EQ(com::default_source_iid(widget_class.get(), &source), S_OK);
    EXPECT_EQ(source, DIID__ITestWidgetEvents);
    // An interface has no source: the question is only for classes.
    EXPECT_EQ(com::default_source_iid(info_of(IID_ITestExtra).get(), &source), E_INVALIDARG);
}

TEST_F(TypeInfoTest, DispatchInterfacesDeriveFromIDispatch) {
    com_ptr<ITypeInfo> extra = info_of(IID_ITestExtra);
    HREFTYPE ref = 0;
    com_ptr<ITypeInfo> base;
    // A dispinterface's implemented type 0 resolves to its IDispatch base.
    ASSERT_EQ(extra->GetRefTypeOfImplType(0, &ref), S_OK);
    ASSERT_EQ(extra->GetRefTypeInfo(ref, base.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(base->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IID_IDispatch);
    base->ReleaseTypeAttr(attr);
    EXPECT_EQ(name_of(base.get()), u"IDispatch");
}

TEST_F(TypeInfoTest, RecordFieldsCarryOffsetsAndTypes) {
    com_ptr<ITypeInfo> point = info_of(GUID_TestPoint);
    struct Case {
        const char16_t* name;
        std::size_t offset;
        VARTYPE vt;
    };
    const Case cases[] = {
        {u"Label", offsetof(TestPoint, Label), VT_BSTR},
        {u"X", offsetof(TestPoint, X), VT_I4},
        {u"Priority", offsetof(TestPoint, Priority), VT_INT},
        {u"Size", offsetof(TestPoint, Size), VT_I8},
        {u"Id", offsetof(TestPoint, Id), VT_UI8},
    };
    // Each field's offset must match offsetof in the C++ struct, so the library describes the same
    // memory layout the server fills. X is marked long_ and reports VT_I4, while Priority, a plain
    // int, reports VT_INT.
    for (UINT i = 0; i < 5; ++i) {
        VARDESC* var = nullptr;
        ASSERT_EQ(point->GetVarDesc(i, &var), S_OK);
        EXPECT_EQ(var->oInst, cases[i].offset);
        EXPECT_EQ(var->elemdescVar.tdesc.vt, cases[i].vt);
        EXPECT_EQ(name_of(point.get(), var->memid), cases[i].name);
        point->ReleaseVarDesc(var);
    }
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(point->GetTypeAttr(&attr), S_OK);
    // The alignment must equal the C++ struct's so that record copies of TestPoint line up.
    EXPECT_EQ(attr->cbAlignment, alignof(TestPoint));
    point->ReleaseTypeAttr(attr);
}

}  // namespace
}  // namespace typelib_test
