// The class object of a class of the class table, cached by the module from
// the first request until process detach.
#pragma once

#include <vtlqro/vtlbase.h>

#include "com/com_object.h"

class ClassObject final : public IClassFactory {
public:
    using Creator = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);
    explicit ClassObject(Creator create) : create_(create) {}

    HRESULT QueryInterface(REFIID iid, void** out) override;
    // Counted under the object's lock. The module's cache holds the first
    // reference without holding the module; every further one does.
    ULONG AddRef() override;
    ULONG Release() override;

    // An outer object may only ask for IUnknown (CLASS_E_NOAGGREGATION
    // otherwise).
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT LockServer(BOOL lock) override;

private:
    ~ClassObject() = default;

    CriticalSection lock_;
    LONG refs_ = 0;
    Creator create_;
};
