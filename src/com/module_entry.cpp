// The module's entry: process attach and detach, and the four exports.
#include <vtlqro/vtlbase.h>

#include "com/com_module.h"

#define VTLQRO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Process attach: before any export is called. No thread notifications
// exist here, so there is nothing to turn off.
__attribute__((constructor)) void ProcessAttach() { ModuleInit(); }

// Process detach: the cached class objects go.
__attribute__((destructor)) void ProcessDetach() { ModuleTerm(); }

}  // namespace

VTLQRO_EXPORT HRESULT DllCanUnloadNow() { return ModuleCanUnloadNow(); }

VTLQRO_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    return ModuleGetClassObject(clsid, iid, ppv);
}

VTLQRO_EXPORT HRESULT DllRegisterServer() { return ModuleRegisterServer(); }
VTLQRO_EXPORT HRESULT DllUnregisterServer() { return ModuleUnregisterServer(); }
