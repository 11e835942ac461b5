// VTLMediaBuf: the public buffer that carries a picture to the client. The
// file wrappers make it for GetSegData; clients cannot create it.
#pragma once

#include <vtlqro/vtl_interfaces.h>

#include "com/com_object.h"

class VTLMediaBuf : public IVTLMediaBuf {
public:
    using PrimaryInterface = IVTLMediaBuf;

    HRESULT SetLength(DWORD cbLength) override;
    HRESULT GetMaxLength(DWORD* pcbMaxLength) override;
    HRESULT GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) override;
    // The slot after IVTLMediaBuf: the block, once, on a fresh buffer
    // (alignment rule of AllocBufferBlock). E_OUTOFMEMORY without it.
    virtual HRESULT Allocate(DWORD size, DWORD alignment);

    HRESULT InternalQueryInterface(REFIID iid, void** out);
    HRESULT FinalConstruct() { return S_OK; }

protected:
    VTLMediaBuf() = default;
    virtual ~VTLMediaBuf();

private:
    BYTE* block_ = nullptr;
    DWORD length_ = 0;
    DWORD maxLength_ = 0;
};

// A new buffer with one reference and a block of size bytes.
HRESULT CreateVTLMediaBuf(DWORD size, DWORD alignment, VTLMediaBuf** out);
