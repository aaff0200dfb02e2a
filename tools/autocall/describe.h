#pragma once
// autocall --describe: the members of every interface of an object's class.
#include <string>
#include <vector>

#include "platform/com/unknown.h"

namespace autocall {

// The class's type information comes from IProvideClassInfo, else from the library of
// the object's IDispatch type information; an object with neither class information
// describes the interface its IDispatch answers from. Lines:
//   class NAME "help"
//   interface NAME [default] "help"          (source NAME [default] "help" for events)
//   DISPID KIND NAME(PARAM, ...) "help"      one per member; KIND method, get, put, putref
// where PARAM is "name: TYPE DIRECTIONS" ("TYPE DIRECTIONS" when it has no name) and
// DIRECTIONS are "in", "out", "in out" or "out retval". Throws failure.
std::vector<std::string> describe(IUnknown* object, REFCLSID clsid);

}  // namespace autocall
