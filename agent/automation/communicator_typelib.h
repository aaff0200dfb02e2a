#pragma once
// The Communicator type library: the one description from which dispatch, type
// information, record descriptions and registration of the module are derived.
#include "platform/com/typelib/description.h"

const com::typelib_description& communicator_typelib();
