// What the description checks find, and the types read from C++ signatures.
#include "platform/com/typelib/description.h"

#include <gtest/gtest.h>

#include "platform/com/typelib/testserver/test_server_library.h"

namespace typelib_test {
namespace {

// Described appears as a record in library_with's library and Undescribed never does, so a
// parameter of Undescribed's type is a validation problem.
struct Described {
    BSTR Text;
};
struct Undescribed {
    LONG Value;
};

// The declaration order fixes the virtual table slots. After IUnknown's three functions and
// IDispatch's four, Take sits in slot 7, Give in 8, Lost in 9, and so on.
struct ISample : IDispatch {
    static constexpr const IID& iid() { return IID_IDispatch; }
    virtual HRESULT Take(BSTR text, LONG number) = 0;
    virtual HRESULT Give(Described* out) = 0;
    virtual HRESULT Lost(Undescribed* out) = 0;
    virtual HRESULT Many(VARIANT* first, BSTR* second) = 0;
    virtual HRESULT Other(ISample** self, IDispatch* any, ULONGLONG big, double real) = 0;

  protected:
    ~ISample() = default;
};

// guid_a serves as both the LIBID and ISample's IID, and guid_b as both the record's GUID and the
// CLSID. validate accepts this reuse, as the first test shows.
constexpr GUID guid_a = com::guid("{00000001-0000-0000-0000-00000000000A}");
constexpr GUID guid_b = com::guid("{00000001-0000-0000-0000-00000000000B}");

// Every library holds the same record, ISample with the given rows, and a creatable class
// implementing the given interfaces. Tests vary only the rows and the interface list.
com::typelib_description library_with(std::vector<com::member_description> members,
                                      std::vector<com::implemented_interface> interfaces = {}) {
    return com::typelib_description{
        u"Sample",
        guid_a,
        1,
        0,
        0,
        nullptr,
        {com::record<Described>(guid_b, u"Described", {com::field(u"Text", &Described::Text)}),
         com::dual_interface<ISample>(guid_a, u"ISample", nullptr, std::move(members)),
         com::coclass(guid_b, u"Sample", nullptr, com::creatable, std::move(interfaces))}};
}

TEST(DescriptionTest, SoundDescriptionsHaveNoProblems) {
    EXPECT_TRUE(com::validate(test_server_library()).empty());
    // The lowercase "isample" still resolves to ISample, so interface names are matched without
    // regard to case. number is a LONG deduced as int, and long_ restates it as VT_I4.
    EXPECT_TRUE(
        com::validate(
            library_with({com::method(1, u"Take", &ISample::Take,
                                      {com::in(u"text"), com::in(u"number", com::long_)}, nullptr),
                          com::method(2, u"Give", &ISample::Give, {com::retval(u"out")}, nullptr)},
                         {com::implements(u"isample", com::default_interface)}))
            .empty());
}

// Each case holds one faulty description and the single message it must produce, prefixed with the
// interface and member name or the class name. For example, "out by value" marks the LONG number
// as out, and "DISPID used twice" binds Give a second time under DISPID 1.
TEST(DescriptionTest, ProblemsAreNamed) {
    using namespace com;
    struct Case {
        const char* what;
        typelib_description library;
        const char* problem;
    };
    const Case cases[] = {
        {"parameter count",
         library_with({method(1, u"Take", &ISample::Take, {in(u"text")}, nullptr)}),
         "ISample.Take: the member declares 1 parameters, its C++ function has 2"},
        {"type that does not fit",
         library_with(
             {method(1, u"Take", &ISample::Take, {in(u"text", long_), in(u"number")}, nullptr)}),
         "ISample.Take: a parameter's declared type does not fit its C++ type"},
        {"undescribed record",
         library_with({method(1, u"Lost", &ISample::Lost, {retval(u"out")}, nullptr)}),
         "ISample.Lost parameter 1: its type is not described in the library"},
        {"DISPID used twice",
         library_with({method(1, u"Give", &ISample::Give, {retval(u"a")}, nullptr),
                       method(1, u"Lost2", &ISample::Give, {retval(u"b")}, nullptr)}),
         "ISample.Lost2: DISPID 1 is used twice for the same kind"},
        {"retval not last",
         library_with(
             {method(1, u"Many", &ISample::Many, {retval(u"first"), out(u"second")}, nullptr)}),
         "ISample.Many: the retval parameter must be the last"},
        {"out by value",
         library_with({method(1, u"Take", &ISample::Take, {in(u"text"), out(u"number")}, nullptr)}),
         "ISample.Take: an out parameter must be a pointer"},
        {"unknown interface", library_with({}, {implements(u"IMissing")}),
         "Sample: implements IMissing, which is no interface of the library"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows out of their virtual table slots are another problem, named in the test below.
        std::vector<std::string> problems;
        // Slot messages are dropped here because most cases also break slot order. For example, in
        // the undescribed record case Lost's function is in slot 9 while its row is the first,
        // slot 7.
        for (const std::string& problem : validate(c.library))
            if (problem.find("of the virtual table") == std::string::npos) problems.push_back(problem);
        // ASSERT stops a case with the wrong number of problems before problems[0] is read.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0], c.problem);
    }
}

TEST(DescriptionTest, EachRowsFunctionSitsInTheSlotOfItsRow) {
    using namespace com;
    // Slots 7 and 8 (after IUnknown and IDispatch) are Take and Give.
    EXPECT_TRUE(validate(library_with({method(1, u"Take", &ISample::Take,
                                              {in(u"text"), in(u"number", long_)}, nullptr),
                                       method(2, u"Give", &ISample::Give, {retval(u"out")},
                                              nullptr)}))
                    .empty());
    // Rows are matched to slots by their position in the list, not by DISPID. Swapping the two
    // rows puts Give's row in slot 7 and Take's in 8, giving exactly two messages in row order.
    EXPECT_EQ(validate(library_with(
                  {method(2, u"Give", &ISample::Give, {retval(u"out")}, nullptr),
                   method(1, u"Take", &ISample::Take, {in(u"text"), in(u"number", long_)},
                          nullptr)})),
              (std::vector<std::string>{
                  "ISample.Give: its function sits in slot 8 of the virtual table, its row in slot 7",
                  "ISample.Take: its function sits in slot 7 of the virtual table, its row in slot 8"}));
}

TEST(DescriptionTest, TypesAreReadFromTheSignature) {
    // Parameter types come only from the C++ signature. ISample** becomes VT_USERDEFINED keyed by
    // ISample with two indirections, IDispatch* becomes VT_DISPATCH with one, ULONGLONG becomes
    // VT_UI8 and double becomes VT_R8.
    const com::member_description other = com::method(
        5, u"Other", &ISample::Other,
        {com::out(u"self"), com::in(u"any"), com::in(u"big"), com::in(u"real")}, nullptr);
    ASSERT_EQ(other.params.size(), 4u);
    EXPECT_EQ(other.params[0].type.vt, VT_USERDEFINED);
    EXPECT_EQ(other.params[0].type.user_type, com::key_of<ISample>());
    EXPECT_EQ(other.params[0].type.indirections, 2);
    EXPECT_EQ(other.params[1].type.vt, VT_DISPATCH);
    EXPECT_EQ(other.params[1].type.indirections, 1);
    EXPECT_EQ(other.params[2].type.vt, VT_UI8);
    EXPECT_EQ(other.params[3].type.vt, VT_R8);

    // VARIANT* and BSTR* each count one indirection, because BSTR itself is treated as a base type
    // rather than a pointer.
    const com::member_description many =
        com::method(4, u"Many", &ISample::Many, {com::out(u"first"), com::out(u"second")}, nullptr);
    EXPECT_EQ(many.params[0].type.vt, VT_VARIANT);
    EXPECT_EQ(many.params[0].type.indirections, 1);
    EXPECT_EQ(many.params[1].type.vt, VT_BSTR);
    EXPECT_EQ(many.params[1].type.indirections, 1);
}

}  // namespace
}  // namespace typelib_test
