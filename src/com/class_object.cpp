/*
 * Serves one class through the creator function it was built with, and keeps the module loaded
 * while a client holds the class object.
 */
#include "com/class_object.h"

HRESULT ClassObject::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG ClassObject::AddRef() {
    CriticalSectionLock hold(lock_);
    // Only the step from 1 to 2 takes a unit of the module's count, and only the step back to 1
    // returns it, so 2 or 5 references hold the same single unit.
    if (++refs_ == 2) ModuleLock();
    return static_cast<ULONG>(refs_);
}

ULONG ClassObject::Release() {
    LONG left;
    {
        CriticalSectionLock hold(lock_);
        left = --refs_;
        if (left == 1) ModuleUnlock();
    }
    // The lock is a member of this object, so the block above must leave it before the delete
    // destroys it.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT ClassObject::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return create_(outer, iid, out);
}

HRESULT ClassObject::LockServer(BOOL lock) {
    if (lock)
        ModuleLock();
    else
        ModuleUnlock();
    return S_OK;
}
