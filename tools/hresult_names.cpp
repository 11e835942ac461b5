/*
 * Turns a result code into the spelling of its constant by searching a fixed table from top to
 * bottom; a code outside the table gives null, so a caller needs its own fallback text.
 */
#include "hresult_names.h"

const char* KnownHresultName(HRESULT hr) {
    struct Entry {
        HRESULT code;
        const char* name;
    };
    static const Entry kNames[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_ABORT, "E_ABORT"},
        {E_FAIL, "E_FAIL"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
        {SELFREG_E_CLASS, "SELFREG_E_CLASS"},
        {SELFREG_E_TYPELIB, "SELFREG_E_TYPELIB"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {REGDB_E_READREGDB, "REGDB_E_READREGDB"},
        {REGDB_E_WRITEREGDB, "REGDB_E_WRITEREGDB"},
        {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
        {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
        {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
        {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
    };
    // The whole value is compared, so success codes such as S_FALSE are found as well as failures.
    // The names are string literals, so the returned pointer stays valid for the whole run.
    for (const Entry& e : kNames)
        if (e.code == hr) return e.name;
    return nullptr;
}
