/*
 * Implements reference counting and the identity query for engine objects, with inner_ as
 * controlling unknown when no outer is given.
 */
#include "engine/non_delegating_unknown.h"

#include "platform/sync.h"

NonDelegatingUnknown::NonDelegatingUnknown(IUnknown* outer) : owner_(outer ? outer : &inner_) {}

HRESULT NonDelegatingUnknown::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown)) {
        *out = &inner_;
        // Counted here, not on the owner, because Release on inner_ also comes back to this count.
        NonDelegatingAddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG NonDelegatingUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG NonDelegatingUnknown::NonDelegatingRelease() {
    const LONG left = InterlockedDecrement(&refs_);
    if (left != 0) return static_cast<ULONG>(left);
    delete this;
    return 0;
}
