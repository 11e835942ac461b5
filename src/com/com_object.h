// The shells that make a class of the module a COM object.
//
// A class T derives from its public interfaces and supplies
// InternalQueryInterface (its interface map) and FinalConstruct (the part of
// construction that can fail). The shells give it QueryInterface, AddRef
// and Release once for all of its interfaces:
//   ComObject<T>         a plain object that counts its own references;
//   ComAggObject<T>      an aggregate: its own IUnknown counts and answers
//                        IUnknown, T's interfaces hand everything to the
//                        outer object.
// Both hold the module's lock count from first to last, so the count falls
// only after every reference the object held has been released.
#pragma once

#include <new>
#include <utility>

#include <vtlqro/vtlbase.h>

#include "com/com_module.h"
#include "platform/sync.h"

// Holds one unit of the module's lock count for its lifetime.
class ModuleLockHolder {
public:
    ModuleLockHolder() { ModuleLock(); }
    ~ModuleLockHolder() { ModuleUnlock(); }
    ModuleLockHolder(const ModuleLockHolder&) = delete;
    ModuleLockHolder& operator=(const ModuleLockHolder&) = delete;
};

// A re-entrant lock owned by an object.
class CriticalSection {
public:
    CriticalSection() { InitializeCriticalSection(&cs_); }
    ~CriticalSection() { DeleteCriticalSection(&cs_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void Enter() { EnterCriticalSection(&cs_); }
    void Leave() { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~CriticalSectionLock() { cs_.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& cs_;
};

template <class T>
class ComObject final : private ModuleLockHolder, public T {
public:
    template <class... Args>
    explicit ComObject(Args&&... args) : T(std::forward<Args>(args)...) {}

    HRESULT QueryInterface(REFIID iid, void** out) override { return this->InternalQueryInterface(iid, out); }
    ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // A new object with a reference count of 0 (E_OUTOFMEMORY when it
    // cannot be had or its FinalConstruct fails for want of memory).
    template <class... Args>
    static HRESULT CreateInstance(ComObject** out, Args&&... args) {
        if (!out) return E_POINTER;
        *out = nullptr;
        ComObject* p = new (std::nothrow) ComObject(std::forward<Args>(args)...);
        if (!p) return E_OUTOFMEMORY;
        const HRESULT hr = p->FinalConstruct();
        if (FAILED(hr)) {
            delete p;
            return hr;
        }
        *out = p;
        return S_OK;
    }

private:
    ~ComObject() override = default;

    LONG volatile refs_ = 0;
};

// T inside an aggregate: its interfaces reach the outer object. A query the
// outer object refuses is answered from T's own map.
template <class T>
class ComContainedObject final : public T {
public:
    explicit ComContainedObject(IUnknown* outer) : outer_(outer) {}
    ~ComContainedObject() override = default;

    HRESULT QueryInterface(REFIID iid, void** out) override {
        const HRESULT hr = outer_->QueryInterface(iid, out);
        if (SUCCEEDED(hr) || !out) return hr;
        return this->InternalQueryInterface(iid, out);
    }
    ULONG AddRef() override { return outer_->AddRef(); }
    ULONG Release() override { return outer_->Release(); }

private:
    IUnknown* outer_;
};

template <class T>
class ComAggObject final : private ModuleLockHolder, public IUnknown {
public:
    explicit ComAggObject(IUnknown* outer) : contained_(outer) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return contained_.InternalQueryInterface(iid, out);
    }
    ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    static HRESULT CreateInstance(IUnknown* outer, ComAggObject** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        ComAggObject* p = new (std::nothrow) ComAggObject(outer);
        if (!p) return E_OUTOFMEMORY;
        const HRESULT hr = p->contained_.FinalConstruct();
        if (FAILED(hr)) {
            delete p;
            return hr;
        }
        *out = p;
        return S_OK;
    }

private:
    ~ComAggObject() = default;

    LONG volatile refs_ = 0;
    ComContainedObject<T> contained_;
};

// The object creator of a class of the class table: a plain object, or an
// aggregate when an outer object is given (whose own IUnknown is then the
// only interface handed out). The new object is destroyed when the query
// fails.
template <class T>
HRESULT CreateClassInstance(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    IUnknown* unk = nullptr;
    HRESULT hr;
    if (outer) {
        ComAggObject<T>* p = nullptr;
        hr = ComAggObject<T>::CreateInstance(outer, &p);
        unk = p;
    } else {
        ComObject<T>* p = nullptr;
        hr = ComObject<T>::CreateInstance(&p);
        if (p) unk = static_cast<typename T::PrimaryInterface*>(p);
    }
    if (FAILED(hr)) return hr;
    unk->AddRef();
    hr = unk->QueryInterface(iid, out);
    unk->Release();
    return hr;
}
