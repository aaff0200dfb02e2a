/*
 * Builds, on first use, the description of the test server's type library and returns the same
 * object from then on. The description holds five entries: the TestPoint record, the dual
 * interfaces ITestWidget and ITestExtra, the _ITestWidgetEvents dispinterface, and the creatable,
 * aggregatable TestWidget coclass that lists the other three. The server module registers the
 * library from this description, and the exported QuorvexTypeLib hands out a pointer to it.
 * type_info_test builds an ITypeLib directly from it, without any registration.
 */
#include "platform/com/typelib/testserver/test_server_library.h"

#include "platform/com/typelib/testserver/test_server.h"

namespace typelib_test {

// The function-local static is initialized once, even with concurrent first calls. The returned
// reference stays valid for the rest of the process.
const com::typelib_description& test_server_library() {
    using namespace com;
    // Entry order sets the type info indices: TestPoint is 0, ITestWidget 1, ITestExtra 2,
    // _ITestWidgetEvents 3 and TestWidget 4. Each property accessor is its own function sharing
    // its property's member id. ITestWidget's 15 entries therefore give 15 functions: Split is
    // index 8, GetPoint 9 and get Extra 13. long_ marks a LONG as VT_I4, while a plain int becomes
    // VT_INT. The put of Name has an unnamed parameter.
    static const typelib_description library{
        u"TypelibTest",
        LIBID_TypelibTest,
        test_library_major,
        test_library_minor,
        test_library_lcid,
        u"TypelibTest 1.0 Type Library",
        {
            record<TestPoint>(GUID_TestPoint, u"TestPoint",
                              {
                                  field(u"Label", &TestPoint::Label),
                                  field(u"X", &TestPoint::X, long_),
                                  field(u"Priority", &TestPoint::Priority),
                                  field(u"Size", &TestPoint::Size),
                                  field(u"Id", &TestPoint::Id),
                              }),
            dual_interface<ITestWidget>(
                IID_ITestWidget, u"ITestWidget", u"ITestWidget Interface",
                {
                    method(1, u"Echo", &ITestWidget::Echo, {in(u"text"), retval(u"result")},
                           u"method Echo"),
                    method(2, u"Add", &ITestWidget::Add,
                           {in(u"a"), in(u"b", long_), retval(u"sum")}, u"method Add"),
                    propget(3, u"Name", &ITestWidget::get_Name, {retval(u"pVal")},
                            u"Gets the name"),
                    propput(3, u"Name", &ITestWidget::put_Name, {in()}, u"Sets the name"),
                    propget(4, u"Count", &ITestWidget::get_Count, {retval(u"pVal", long_)},
                            u"property Count"),
                    propput(4, u"Count", &ITestWidget::put_Count, {in(nullptr, long_)},
                            u"property Count"),
                    propget(5, u"Total", &ITestWidget::get_Total, {retval(u"pVal")},
                            u"property Total"),
                    propput(5, u"Total", &ITestWidget::put_Total, {in()}, u"property Total"),
                    method(6, u"Split", &ITestWidget::Split,
                           {in(u"text"), out(u"head"), out(u"rest", long_)}, u"method Split"),
                    method(7, u"GetPoint", &ITestWidget::GetPoint, {retval(u"point")},
                           u"method GetPoint"),
                    method(8, u"GetPointVariant", &ITestWidget::GetPointVariant, {retval(u"point")},
                           u"method GetPointVariant"),
                    method(9, u"Describe", &ITestWidget::Describe, {in(u"value"), retval(u"text")},
                           u"method Describe"),
                    method(10, u"Fail", &ITestWidget::Fail, {in(u"text")}, u"method Fail"),
                    propget(11, u"Extra", &ITestWidget::get_Extra, {retval(u"pVal")},
                            u"property Extra"),
                    method(12, u"MovePoint", &ITestWidget::MovePoint,
                           {in(u"point"), in(u"dx", long_), retval(u"text")}, u"method MovePoint"),
                }),
            dual_interface<ITestExtra>(IID_ITestExtra, u"ITestExtra", u"ITestExtra Interface",
                                       {
                                           propget(1, u"Version", &ITestExtra::get_Version,
                                                   {retval(u"pVal")}, u"property Version"),
                                           method(2, u"Twice", &ITestExtra::Twice,
                                                  {in_out(u"value", long_)}, u"method Twice"),
                                       }),
            dispinterface(DIID__ITestWidgetEvents, u"_ITestWidgetEvents",
                          u"_ITestWidgetEvents Interface"),
            coclass(CLSID_TestWidget, u"TestWidget", u"TestWidget Class", creatable | aggregatable,
                    {
                        implements(u"ITestWidget", default_interface),
                        implements(u"ITestExtra"),
                        source(u"_ITestWidgetEvents", default_interface),
                    }),
        }};
    return library;
}

}  // namespace typelib_test
