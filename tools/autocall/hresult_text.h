#pragma once
// Short texts for the HRESULTs an automation call meets.
#include <string>

#include "platform/com/types.h"

namespace autocall {

// "unspecified error" for E_FAIL and so on; "error" for codes without a text.
std::string hresult_text(HRESULT hr);

}  // namespace autocall
