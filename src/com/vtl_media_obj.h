// VTLMediaObj: the public request, and the first layer of every result
// wrapper. Its IVTLMediaObj calls go to an engine media object: its own
// request object until AttachEngObj hands it a result, the result after.
#pragma once

#include <vtlqro/vtl_interfaces.h>

#include "com/com_object.h"
#include "engine/eng_interfaces.h"
#include "engine/eng_ref.h"

class VTLMediaObj : public IVTLMediaObj {
public:
    using PrimaryInterface = IVTLMediaObj;

    // IVTLMediaObj
    HRESULT SetMediaObjType(VTLMediaType Type) override;
    HRESULT GetMediaObjType(VTLMediaType* ptype) override;
    HRESULT SetMediaObjSrcLoc(BSTR SrcLoc) override;
    HRESULT GetMediaObjSrcLoc(BSTR* pMediaObjSrcLoc) override;
    HRESULT SetMediaObjDestLoc(BSTR DestLoc) override;
    HRESULT GetMediaObjDestLoc(BSTR* pDestLoc) override;
    HRESULT SetMediaObjSrcOption(BSTR SrcOption) override;
    HRESULT GetMediaObjSrcOption(BSTR* pSrcOption) override;
    HRESULT SetMediaObjDestOption(BSTR DestOption) override;
    HRESULT GetMediaObjDestOption(BSTR* pDestOption) override;
    HRESULT SetMediaCmd(IVTLMediaCmd* pMediaCmd) override;
    HRESULT GetMediaCmd(IVTLMediaCmd** pMediaCmd) override;

    // The slot after the twelve: the root of every wrapper's attach chain.
    // Takes the result's IEngMediaObj as the object every IVTLMediaObj call
    // goes to. E_POINTER for null, E_FAIL when the result lacks it.
    virtual HRESULT AttachEngObj(IUnknown* result);

    // The interface map: IUnknown gives the first interface of the most
    // derived class's own list, so the object has one identity.
    HRESULT InternalQueryInterface(REFIID iid, void** out);
    // Creates the own engine request object (E_OUTOFMEMORY without it).
    HRESULT FinalConstruct();

protected:
    VTLMediaObj() = default;
    virtual ~VTLMediaObj() = default;

    // Each class answers its own list, then asks its base. No reference is
    // taken here.
    virtual IUnknown* FindInterface(REFIID iid);
    virtual IUnknown* Identity();

    // One lock per object: every public method of a wrapper holds it, so
    // calls on one result from two threads run one after the other.
    CriticalSection& ObjectLock() { return lock_; }
    IEngMediaObj* Forwarded() const { return forwarded_.Get(); }

private:
    CriticalSection lock_;
    // Released in the reverse order: the command, the forwarded interface,
    // then the own request object.
    EngRef<IEngMediaObj> own_;
    EngRef<IEngMediaObj> forwarded_;
    EngRef<IVTLMediaCmd> cmd_;
};

// Asks an object for the engine interface I; the reference is the caller's.
template <class I>
HRESULT QueryEngine(IUnknown* from, EngRef<I>& out) {
    if (!from) return E_FAIL;
    I* p = nullptr;
    if (FAILED(EngQuery(from, &p)) || !p) return E_FAIL;
    out = EngRef<I>(p);
    return S_OK;
}

// Asks for an interface by id and keeps it as IUnknown (for engine
// interfaces the wrappers only hold).
HRESULT QueryEngineId(IUnknown* from, REFIID iid, EngRef<IUnknown>& out);
