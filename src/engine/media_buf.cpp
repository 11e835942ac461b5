#include "engine/media_buf.h"

#include <new>

namespace {

// The header stored in front of each block: the alignment that operator new
// was given, so the matching delete can be called.
struct alignas(16) BlockHeader {
    std::size_t alignment;
};

}  // namespace

void* AllocBufferBlock(DWORD size, DWORD alignment) {
    if (alignment & (alignment - 1)) alignment &= alignment - 1;
    if (alignment & (alignment - 1)) return nullptr;
    if (alignment < 4) alignment = 4;
    // The header keeps the block aligned as asked: it takes a whole
    // alignment unit (at least its own 16 bytes).
    const std::size_t lead = alignment > sizeof(BlockHeader) ? alignment : sizeof(BlockHeader);
    const std::size_t al = alignment > alignof(BlockHeader) ? alignment : alignof(BlockHeader);
    void* raw = ::operator new(lead + static_cast<std::size_t>(size), std::align_val_t(al), std::nothrow);
    if (!raw) return nullptr;
    BYTE* data = static_cast<BYTE*>(raw) + lead;
    reinterpret_cast<BlockHeader*>(data)[-1].alignment = al;
    return data;
}

void FreeBufferBlock(void* block) {
    if (!block) return;
    const std::size_t al = static_cast<BlockHeader*>(block)[-1].alignment;
    const std::size_t lead = al > sizeof(BlockHeader) ? al : sizeof(BlockHeader);
    ::operator delete(static_cast<BYTE*>(block) - lead, std::align_val_t(al));
}

HRESULT BufferBlock::Allocate(DWORD size, DWORD alignment) {
    BYTE* block = static_cast<BYTE*>(AllocBufferBlock(size, alignment));
    if (!block) return E_OUTOFMEMORY;
    FreeBufferBlock(block_);
    block_ = block;
    length_ = 0;
    maxLength_ = size;
    return S_OK;
}

HRESULT BufferBlock::SetLength(DWORD cbLength) {
    if (cbLength > maxLength_) return E_FAIL;
    length_ = cbLength;
    return S_OK;
}

HRESULT BufferBlock::GetMaxLength(DWORD* pcbMaxLength) const {
    if (!pcbMaxLength) return E_FAIL;
    *pcbMaxLength = maxLength_;
    return S_OK;
}

HRESULT BufferBlock::GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) const {
    if (!block_ || !ppBuffer || !pcbLength) return E_FAIL;
    *ppBuffer = block_;
    *pcbLength = length_;
    return S_OK;
}

HRESULT CreateMediaBuf(IVTLMediaBuf** out, DWORD size, DWORD alignment) {
    if (!out) return E_POINTER;
    *out = nullptr;
    MediaBuf* buf = new (std::nothrow) MediaBuf(nullptr);
    if (!buf) return E_FAIL;
    buf->NonDelegatingAddRef();
    const HRESULT hr = buf->Allocate(size, alignment);
    if (FAILED(hr)) {
        buf->NonDelegatingRelease();
        return E_OUTOFMEMORY;
    }
    *out = buf;
    return S_OK;
}
