// autocall: the command-line automation client.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "platform/text/text.h"
#include "tools/autocall/call.h"
#include "tools/autocall/describe.h"
#include "tools/autocall/failure.h"
#include "tools/autocall/hresult_text.h"

namespace {

// Printed to standard error with exit status 1 when no arguments are given, and to standard output
// with status 0 for --help or -h.
const char* const usage = R"usage(usage: autocall [--keep-going] PROGID CALL [-- CALL ...]
       autocall --describe PROGID
       autocall --help

Creates one object of the class PROGID and makes each CALL on it through IDispatch:
  Member[.Member...] [ARG...]  gets each Member but the last as an object, then calls
                               the last as a method or property get; the ARGs are texts
                               that the object converts to the parameters' types.
                               Out parameters are passed by reference, no ARG for them.
  Member[.Member...]=VALUE     puts the property to VALUE.
Each call prints its result: texts as they are, numbers in decimal, a record as one
Field=Value line per field, an object as "(object INTERFACE)", nothing for no result;
then its out parameters as name=value lines (a record as name.Field=Value lines).

--describe prints the class from its type information,
  class NAME "help string"
then for each of its interfaces a heading line
  interface NAME [default] "help string"    (source NAME ... for event interfaces)
followed by one line per member:
  DISPID KIND NAME(PARAM, ...) "help string"
KIND is method, get, put or putref; PARAM is "name: TYPE DIRECTIONS" ("TYPE
DIRECTIONS" for a put's value), DIRECTIONS one of in, out, in out, out retval.
Example: 3 method AddToBackupList(value: BSTR in) "method AddToBackupList"

On failure prints "error 0xXXXXXXXX: DESCRIPTION" to standard error and exits 1.
With --keep-going a failed CALL prints that line and the next CALL is made on the same
object; the exit status is 1 when any CALL failed.
)usage";

// Shared by main and the --keep-going loop, so every failure prints in the same format.
void print_failure(const autocall::failure& f) {
    char code[16];
    // The cast to unsigned prints a failure code such as 0x80004005 as eight hex digits, not as a
    // negative number. 16 bytes fit "0x", the 8 digits and the terminator.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(f.hr()));
    std::cerr << "error " << code << ": " << f.what() << '\n';
    std::cerr.flush();
}

// Each of the two steps, ProgID to CLSID and CLSID to object, throws a failure that includes the
// HRESULT's text and the ProgID.
com::com_ptr<IUnknown> create(const std::string& progid) {
    const std::u16string name = platform::text::utf8_to_utf16(progid);
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(name.c_str(), &clsid);
    if (FAILED(hr)) throw autocall::failure(hr, autocall::hresult_text(hr) + ": " + progid);
    com::com_ptr<IUnknown> object;
    // Only in-process servers are asked for. A class registered only as a local server fails here.
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.put_void());
    if (FAILED(hr)) throw autocall::failure(hr, autocall::hresult_text(hr) + ": " + progid);
    return object;
}

void print(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::cout << line << '\n';
    std::cout.flush();
}

// --keep-going is recognised only as the very first argument. It is removed before the other
// checks, so "--keep-going --help" still prints help.
int run(std::vector<std::string> args) {
    const bool keep_going = !args.empty() && args[0] == "--keep-going";
    if (keep_going) args.erase(args.begin());
    if (args.empty()) {
        std::cerr << usage;
        return 1;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << usage;
        return 0;
    }
    // COM is initialised only after the help and usage cases, and before any ProgID lookup. The
    // apartment lives until run returns.
    com::apartment apartment;
    if (FAILED(apartment.result()))
        throw autocall::failure(apartment.result(), autocall::hresult_text(apartment.result()));

    // describe needs the CLSID itself, so the ProgID is resolved here; create then resolves it a
    // second time on its own.
    if (args[0] == "--describe") {
        if (args.size() != 2) throw autocall::failure(E_INVALIDARG, "--describe takes one ProgID");
        CLSID clsid{};
        const std::u16string name = platform::text::utf8_to_utf16(args[1]);
        const HRESULT hr = CLSIDFromProgID(name.c_str(), &clsid);
        if (FAILED(hr)) throw autocall::failure(hr, autocall::hresult_text(hr) + ": " + args[1]);
        com::com_ptr<IUnknown> object = create(args[1]);
        print(autocall::describe(object.get(), clsid));
        return 0;
    }

    // At least the ProgID and one call word are needed.
    if (args.size() < 2) throw autocall::failure(E_INVALIDARG, "no call given");
    // The calls are parsed before the object is created, so a malformed call list fails without
    // creating anything.
    const std::vector<autocall::call_spec> calls =
        autocall::parse_calls(std::vector<std::string>(args.begin() + 1, args.end()));
    com::com_ptr<IUnknown> object = create(args[0]);
    com::com_ptr<IDispatch> dispatch;
    const HRESULT hr = object->QueryInterface(IID_IDispatch, dispatch.put_void());
    if (FAILED(hr)) throw autocall::failure(hr, "the object has no IDispatch");
    int status = 0;
    // Every call goes to the same IDispatch, in the order given, so state changed by one call is
    // seen by the next.
    for (const autocall::call_spec& call : calls) {
        try {
            print(autocall::run_call(dispatch.get(), call));
        } catch (const autocall::failure& f) {
            // Without --keep-going, the first failure is rethrown to main, which prints it and
            // exits 1; later calls are not made.
            if (!keep_going) throw;
            print_failure(f);
            status = 1;
        }
    }
    return status;
}

}  // namespace

// Only autocall::failure is turned into an error line and exit status 1 here.
int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const autocall::failure& f) {
        print_failure(f);
        return 1;
    }
}
