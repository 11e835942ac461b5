// The module's entry points. Real class objects and registration come with
// the COM layer; until then the module loads and refuses every class.
#include <vtlqro/vtlbase.h>

#define VTLQRO_EXPORT extern "C" __attribute__((visibility("default")))

VTLQRO_EXPORT HRESULT DllCanUnloadNow() { return S_OK; }

VTLQRO_EXPORT HRESULT DllGetClassObject(REFCLSID, REFIID, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

VTLQRO_EXPORT HRESULT DllRegisterServer() { return E_NOTIMPL; }
VTLQRO_EXPORT HRESULT DllUnregisterServer() { return E_NOTIMPL; }
