/*
 * Gives the buffer its COM identity and creates it complete with its memory block, so a caller
 * gets a usable buffer or none.
 */
#include "com/vtl_media_buf.h"

HRESULT VTLMediaBuf::InternalQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IVTLMediaBuf)) {
        *out = static_cast<IVTLMediaBuf*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT CreateVTLMediaBuf(DWORD size, DWORD alignment, VTLMediaBuf** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<VTLMediaBuf>* buf = nullptr;
    const HRESULT hr = ComObject<VTLMediaBuf>::CreateInstance(&buf);
    if (FAILED(hr)) return hr;
    // Becomes the caller's reference; taken before Allocate so that Release can dispose of the
    // buffer when no block is available.
    buf->AddRef();
    if (FAILED(buf->Allocate(size, alignment))) {
        buf->Release();
        return E_OUTOFMEMORY;
    }
    *out = buf;
    return S_OK;
}
