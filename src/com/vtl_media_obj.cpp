/*
 * Implements the base of the public wrappers, which passes type, locations and source option to
 * the engine object in forwarded_. FinalConstruct points forwarded_ at a fresh engine object, and
 * AttachEngObj later swaps in the engine's result. The command object is the exception: it is kept
 * here in cmd_ and never reaches the engine object. Calls that use this state hold lock_.
 */
#include "com/vtl_media_obj.h"

#include "com/bstr_text.h"
#include "com/code_tables.h"
#include "engine/media_obj.h"

namespace {

// A code no getter of the engine stores: a getter that stores nothing then
// maps to nothing instead of to whatever the stack held.
constexpr LONG kNoCode = -1;

}  // namespace

// QueryInterface returns an added reference, which out adopts. A success code with a null pointer
// counts as failure, and out changes only on success.
HRESULT QueryEngineId(IUnknown* from, REFIID iid, EngRef<IUnknown>& out) {
    if (!from) return E_FAIL;
    void* p = nullptr;
    if (FAILED(from->QueryInterface(iid, &p)) || !p) return E_FAIL;
    out = EngRef<IUnknown>(static_cast<IUnknown*>(p));
    return S_OK;
}

HRESULT VTLMediaObj::FinalConstruct() {
    IEngMediaObj* own = nullptr;
    if (FAILED(CreateEngMediaObj(&own)) || !own) return E_OUTOFMEMORY;
    own_ = EngRef<IEngMediaObj>(own);
    // own_ and forwarded_ hold the same object at first and each releases it once, so the second
    // holder needs a reference of its own.
    own->AddRef();
    forwarded_ = EngRef<IEngMediaObj>(own);
    return S_OK;
}

HRESULT VTLMediaObj::InternalQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    // IUnknown goes through Identity() because COM requires the same pointer for it every time,
    // while a derived class has several IUnknown bases. Other ids go to FindInterface, where
    // derived classes try their own before this base.
    IUnknown* p = IsEqualIID(iid, IID_IUnknown) ? Identity() : FindInterface(iid);
    if (!p) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    p->AddRef();
    *out = p;
    return S_OK;
}

IUnknown* VTLMediaObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLMediaObj)) return static_cast<IVTLMediaObj*>(this);
    return nullptr;
}

IUnknown* VTLMediaObj::Identity() { return static_cast<IVTLMediaObj*>(this); }

HRESULT VTLMediaObj::AttachEngObj(IUnknown* result) {
    if (!result) return E_POINTER;
    CriticalSectionLock hold(lock_);
    // Queried into a local first, so a result without IEngMediaObj leaves forwarded_ as it was.
    EngRef<IEngMediaObj> obj;
    if (FAILED(QueryEngine(result, obj))) return E_FAIL;
    forwarded_ = std::move(obj);
    return S_OK;
}

HRESULT VTLMediaObj::SetMediaObjType(VTLMediaType Type) {
    CriticalSectionLock hold(lock_);
    EngMediaType eng = ENG_MEDIA_UNKNOWN;
    if (!MediaTypeToEngine(Type, &eng)) return E_FAIL;
    // The engine object takes a type only once; the answer stays S_OK.
    if (forwarded_) forwarded_->SetType(eng);
    return S_OK;
}

HRESULT VTLMediaObj::GetMediaObjType(VTLMediaType* ptype) {
    if (!ptype) return E_POINTER;
    CriticalSectionLock hold(lock_);
    EngMediaType eng = static_cast<EngMediaType>(kNoCode);
    if (forwarded_) forwarded_->GetType(&eng);
    VTLMediaType pub = VTL_MEDIA_UNKNOWN;
    if (!MediaTypeToPublic(eng, &pub)) return E_FAIL;
    *ptype = pub;
    return S_OK;
}

namespace {

// The member pointer selects which engine setter runs, and the engine's own result code is
// returned.
template <class Set>
HRESULT SetText(IEngMediaObj* obj, BSTR text, Set set) {
    if (!obj) return E_FAIL;
    return (obj->*set)(BstrToEngine(text));
}

template <class Get>
HRESULT GetText(IEngMediaObj* obj, BSTR* out, Get get) {
    if (!out) return E_POINTER;
    EngineString text;
    // The engine's result code is ignored: without an object, or when nothing is stored, the
    // caller gets S_OK and the conversion of an empty text. The caller owns the BSTR and must free
    // it.
    if (obj) (obj->*get)(text);
    *out = EngineToBstr(text);
    return S_OK;
}

}  // namespace

HRESULT VTLMediaObj::SetMediaObjSrcLoc(BSTR SrcLoc) {
    CriticalSectionLock hold(lock_);
    return SetText(forwarded_.Get(), SrcLoc, &IEngMediaObj::SetSrcLoc);
}

HRESULT VTLMediaObj::GetMediaObjSrcLoc(BSTR* pMediaObjSrcLoc) {
    CriticalSectionLock hold(lock_);
    return GetText(forwarded_.Get(), pMediaObjSrcLoc, &IEngMediaObj::GetSrcLoc);
}

HRESULT VTLMediaObj::SetMediaObjDestLoc(BSTR DestLoc) {
    CriticalSectionLock hold(lock_);
    return SetText(forwarded_.Get(), DestLoc, &IEngMediaObj::SetDestLoc);
}

HRESULT VTLMediaObj::GetMediaObjDestLoc(BSTR* pDestLoc) {
    CriticalSectionLock hold(lock_);
    return GetText(forwarded_.Get(), pDestLoc, &IEngMediaObj::GetDestLoc);
}

HRESULT VTLMediaObj::SetMediaObjSrcOption(BSTR SrcOption) {
    CriticalSectionLock hold(lock_);
    return SetText(forwarded_.Get(), SrcOption, &IEngMediaObj::SetSrcOption);
}

HRESULT VTLMediaObj::GetMediaObjSrcOption(BSTR* pSrcOption) {
    CriticalSectionLock hold(lock_);
    return GetText(forwarded_.Get(), pSrcOption, &IEngMediaObj::GetSrcOption);
}

// The destination option is neither stored nor handed out.
HRESULT VTLMediaObj::SetMediaObjDestOption(BSTR) { return E_NOTIMPL; }
HRESULT VTLMediaObj::GetMediaObjDestOption(BSTR*) { return E_NOTIMPL; }

HRESULT VTLMediaObj::SetMediaCmd(IVTLMediaCmd* pMediaCmd) {
    if (!pMediaCmd) return E_POINTER;
    CriticalSectionLock hold(lock_);
    // Added before the old command is released by the assignment, so setting the object already
    // held cannot destroy it.
    pMediaCmd->AddRef();
    cmd_ = EngRef<IVTLMediaCmd>(pMediaCmd);
    return S_OK;
}

HRESULT VTLMediaObj::GetMediaCmd(IVTLMediaCmd** pMediaCmd) {
    if (!pMediaCmd) return E_POINTER;
    CriticalSectionLock hold(lock_);
    *pMediaCmd = nullptr;
    // E_POINTER also means that no command was set. The output is null by then, which
    // VTLMediaAgent::Handle relies on to reject such a request.
    if (!cmd_) return E_POINTER;
    // The caller receives its own reference and must release it.
    cmd_->AddRef();
    *pMediaCmd = cmd_.Get();
    return S_OK;
}
