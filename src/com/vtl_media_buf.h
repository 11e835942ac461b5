// VTLMediaBuf: the public buffer that carries a picture to the client. The
// file wrappers make it for GetSegData; clients cannot create it.
#pragma once

#include <vtlqro/vtl_interfaces.h>

#include "com/com_object.h"
#include "engine/media_buf.h"

class VTLMediaBuf : public IVTLMediaBuf {
public:
    using PrimaryInterface = IVTLMediaBuf;

    HRESULT SetLength(DWORD cbLength) override { return block_.SetLength(cbLength); }
    HRESULT GetMaxLength(DWORD* pcbMaxLength) override { return block_.GetMaxLength(pcbMaxLength); }
    HRESULT GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) override {
        return block_.GetBufferAndLength(ppBuffer, pcbLength);
    }
    // The slot after IVTLMediaBuf: the block, once, on a fresh buffer
    // (alignment rule of AllocBufferBlock). E_OUTOFMEMORY without it.
    virtual HRESULT Allocate(DWORD size, DWORD alignment) { return block_.Allocate(size, alignment); }

    HRESULT InternalQueryInterface(REFIID iid, void** out);
    HRESULT FinalConstruct() { return S_OK; }

protected:
    VTLMediaBuf() = default;
    virtual ~VTLMediaBuf() = default;

private:
    BufferBlock block_;
};

// A new buffer with one reference and a block of size bytes.
HRESULT CreateVTLMediaBuf(DWORD size, DWORD alignment, VTLMediaBuf** out);
