#include "com/vtl_media_buf.h"

#include "engine/media_buf.h"

VTLMediaBuf::~VTLMediaBuf() { FreeBufferBlock(block_); }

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

HRESULT VTLMediaBuf::Allocate(DWORD size, DWORD alignment) {
    BYTE* block = static_cast<BYTE*>(AllocBufferBlock(size, alignment));
    if (!block) return E_OUTOFMEMORY;
    FreeBufferBlock(block_);
    block_ = block;
    length_ = 0;
    maxLength_ = size;
    return S_OK;
}

HRESULT VTLMediaBuf::SetLength(DWORD cbLength) {
    if (cbLength > maxLength_) return E_FAIL;
    length_ = cbLength;
    return S_OK;
}

HRESULT VTLMediaBuf::GetMaxLength(DWORD* pcbMaxLength) {
    if (!pcbMaxLength) return E_FAIL;
    *pcbMaxLength = maxLength_;
    return S_OK;
}

HRESULT VTLMediaBuf::GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) {
    if (!block_ || !ppBuffer || !pcbLength) return E_FAIL;
    *ppBuffer = block_;
    *pcbLength = length_;
    return S_OK;
}

HRESULT CreateVTLMediaBuf(DWORD size, DWORD alignment, VTLMediaBuf** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<VTLMediaBuf>* buf = nullptr;
    const HRESULT hr = ComObject<VTLMediaBuf>::CreateInstance(&buf);
    if (FAILED(hr)) return hr;
    buf->AddRef();
    if (FAILED(buf->Allocate(size, alignment))) {
        buf->Release();
        return E_OUTOFMEMORY;
    }
    *out = buf;
    return S_OK;
}
