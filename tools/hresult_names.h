// The names of the result codes the tools print: one table for the probe
// and the registration tool.
#pragma once

#include <vtlqro/vtlbase.h>

// "S_OK", "E_FAIL", ...; null for a code without a name here.
const char* KnownHresultName(HRESULT hr);
