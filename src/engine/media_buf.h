// The engine's media buffer: a block of fixed maximum length with a current
// length, handed from segment sources to the public layer inside
// VTL_MEDIA_OUTPUT_DATA_BUFFER. Its interface has the operations of
// IVTLMediaBuf in the same order, but its QueryInterface answers IUnknown
// only: holders use it through the pointer in the record.
#pragma once

#include <vtlqro/vtl_interfaces.h>

#include "engine/non_delegating_unknown.h"

// Data blocks of both buffers. An alignment that is not a power of two has
// its lowest set bit cleared once (12 becomes 8, 7 becomes 6); then only 0
// and powers of two are accepted, anything below 4 is raised to 4, and
// other values fail (null). A block starts zeroed. Freed with
// FreeBufferBlock.
void* AllocBufferBlock(DWORD size, DWORD alignment);
void FreeBufferBlock(void* block);

// The block and its lengths behind both buffers: each answers the
// IVTLMediaBuf operations from one of these.
class BufferBlock {
public:
    BufferBlock() = default;
    ~BufferBlock() { FreeBufferBlock(block_); }
    BufferBlock(const BufferBlock&) = delete;
    BufferBlock& operator=(const BufferBlock&) = delete;

    // A new block replaces the old one only once it is had.
    HRESULT Allocate(DWORD size, DWORD alignment);
    HRESULT SetLength(DWORD cbLength);
    HRESULT GetMaxLength(DWORD* pcbMaxLength) const;
    HRESULT GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) const;

private:
    BYTE* block_ = nullptr;
    DWORD length_ = 0;
    DWORD maxLength_ = 0;
};

class MediaBuf final : public IVTLMediaBuf, public NonDelegatingUnknown {
public:
    explicit MediaBuf(IUnknown* outer = nullptr) : NonDelegatingUnknown(outer) {}

    ENG_DELEGATING_UNKNOWN

    HRESULT SetLength(DWORD cbLength) override { return block_.SetLength(cbLength); }
    HRESULT GetMaxLength(DWORD* pcbMaxLength) override { return block_.GetMaxLength(pcbMaxLength); }
    HRESULT GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) override {
        return block_.GetBufferAndLength(ppBuffer, pcbLength);
    }

    HRESULT Allocate(DWORD size, DWORD alignment) { return block_.Allocate(size, alignment); }

private:
    ~MediaBuf() override = default;

    BufferBlock block_;
};

// A new engine buffer of size bytes with one reference: E_POINTER for a null
// out pointer, E_FAIL when the object cannot be had, E_OUTOFMEMORY when the
// block cannot (a bad alignment included).
HRESULT CreateMediaBuf(IVTLMediaBuf** out, DWORD size, DWORD alignment);
