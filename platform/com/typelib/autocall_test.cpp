// autocall run as a program against the test server.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/typelib/typelib_test_support.h"
#include "platform/process/testing/run_program.h"

namespace typelib_test {
namespace {

using run_result = platform::process::testing::ProgramOutcome;

// Each run starts the autocall program found in this process's program folder as a child process,
// and captures its exit code, standard output and standard error for comparison.
class AutocallTest : public RegisteredServerTest {
  protected:
    // The child inherits the test's QUORVEX_HOME and so its registry.
    run_result run(const std::vector<std::string>& args) {
        return platform::process::testing::run_program(
            std::filesystem::path(platform::process::program_folder()) / "autocall", args);
    }
};

// The description lists the class, then each interface in turn, one line per member: DISPID,
// get/put/method, name, typed parameters with their directions, and help string. A property's get
// and put share one DISPID (3, 4 and 5), and the put's value parameter is unnamed. Event
// interfaces are marked "source".
TEST_F(AutocallTest, DescribesEveryInterfaceOfTheClass) {
    const run_result r = run({"--describe", "TypelibTest.Widget"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "class TestWidget \"TestWidget Class\"\n"
              "interface ITestWidget default \"ITestWidget Interface\"\n"
              "1 method Echo(text: BSTR in, result: BSTR* out retval) \"method Echo\"\n"
              "2 method Add(a: int in, b: long in, sum: int64* out retval) \"method Add\"\n"
              "3 get Name(pVal: BSTR* out retval) \"Gets the name\"\n"
              "3 put Name(BSTR in) \"Sets the name\"\n"
              "4 get Count(pVal: long* out retval) \"property Count\"\n"
              "4 put Count(long in) \"property Count\"\n"
              "5 get Total(pVal: int64* out retval) \"property Total\"\n"
              "5 put Total(int64 in) \"property Total\"\n"
              "6 method Split(text: BSTR in, head: BSTR* out, rest: long* out) \"method Split\"\n"
              "7 method GetPoint(point: TestPoint* out retval) \"method GetPoint\"\n"
              "8 method GetPointVariant(point: VARIANT* out retval) \"method GetPointVariant\"\n"
              "9 method Describe(value: VARIANT in, text: BSTR* out retval) \"method Describe\"\n"
              "10 method Fail(text: BSTR in) \"method Fail\"\n"
              "11 get Extra(pVal: ITestExtra** out retval) \"property Extra\"\n"
              "12 method MovePoint(point: TestPoint* in, dx: long in, text: BSTR* out retval) "
              "\"method MovePoint\"\n"
              "interface ITestExtra \"ITestExtra Interface\"\n"
              "1 get Version(pVal: BSTR* out retval) \"property Version\"\n"
              "2 method Twice(value: long* in out) \"method Twice\"\n"
              "source _ITestWidgetEvents default \"_ITestWidgetEvents Interface\"\n");
}

// Calls separated by "--" all go to one object, so the Name set by the first call is read back by
// the second. Out parameters print as name=value. Extra.Twice calls through the object returned by
// the Extra property and doubles 21 to 42. An object result prints as "(object ITestExtra)", and
// Add(-2, 40) prints 38.
TEST_F(AutocallTest, CallsOnOneObjectPrintTheirResults) {
    const run_result r = run({"TypelibTest.Widget",
                              "Name=hello",
                              "--",
                              "Name",
                              "--",
                              "Count=12",
                              "--",
                              "Split",
                              "head and tail",
                              "--",
                              "GetPointVariant",
                              "--",
                              "Extra.Twice",
                              "21",
                              "--",
                              "Extra",
                              "--",
                              "Add",
                              "-2",
                              "40"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "hello\n"
              "head=head\n"
              "rest=8\n"
              "Label=origin-hello\n"
              "X=12\n"
              "Priority=7\n"
              "Size=0\n"
              "Id=18446744073709551615\n"
              "value=42\n"
              "(object ITestExtra)\n"
              "38\n");
}

// Every failure exits with 1 and prints the HRESULT in hex with a message on standard error.
// Output from calls made before the failure is kept, as Echo's "hi" shows. An empty Fail text
// gives 0x80004001 rather than E_FAIL. The first argument, "x", is reported as argument 1.
TEST_F(AutocallTest, FailuresAreReportedWithTheirCode) {
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
    };
    const Case cases[] = {
        {{"TypelibTest.Widget", "Echo", "hi", "--", "Fail", "engine said no"},
         "hi\n",
         "error 0x80004005: engine said no\n"},
        {{"TypelibTest.Widget", "Fail", ""}, "", "error 0x80004001: not implemented\n"},
        {{"TypelibTest.Widget", "Add", "x", "1"},
         "",
         "error 0x80020005: type mismatch (argument 1)\n"},
        {{"TypelibTest.Widget", "Echo"}, "", "error 0x8002000E: invalid number of parameters\n"},
        {{"TypelibTest.Widget", "Nothing"}, "", "error 0x80020006: unknown name: Nothing\n"},
        {{"TypelibTest.Widget", "Name.Length"}, "", "error 0x80020005: Name is no object\n"},
        {{"TypelibTest.Widget", "Extra=1"}, "", "error 0x80020003: member not found\n"},
        {{"No.Such.Class", "Name"}, "", "error 0x800401F3: invalid class string: No.Such.Class\n"},
        {{"TypelibTest.Widget"}, "", "error 0x80070057: no call given\n"},
    };
    for (const Case& c : cases) {
        // The last argument labels each case, so a failing expectation shows which case it came
        // from.
        SCOPED_TRACE(c.args.back());
        const run_result r = run(c.args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// With --keep-going, each failed call is reported and later calls still run on the same object, so
// Name reads back "kept". The exit code is 1 if any call failed and 0 if none did.
TEST_F(AutocallTest, KeepGoingMakesTheCallsAfterAFailureOnTheSameObject) {
    const run_result r = run({"--keep-going", "TypelibTest.Widget", "Name=kept", "--", "Fail",
                              "first", "--", "Nothing", "--", "Name"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "kept\n");
    EXPECT_EQ(r.err, "error 0x80004005: first\nerror 0x80020006: unknown name: Nothing\n");
    const run_result fine = run({"--keep-going", "TypelibTest.Widget", "Echo", "x"});
    EXPECT_EQ(fine.exit_code, 0);
    EXPECT_EQ(fine.out, "x\n");
}

}  // namespace
}  // namespace typelib_test
