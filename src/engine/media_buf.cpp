#include "engine/media_buf.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// The header stored in front of each block: the address the heap returned.
struct alignas(16) BlockHeader {
    void* raw;
};

}  // namespace

void* AllocBufferBlock(DWORD size, DWORD alignment) {
    if (alignment & (alignment - 1)) alignment &= alignment - 1;
    if (alignment & (alignment - 1)) return nullptr;
    if (alignment < 4) alignment = 4;
    // The header and the gap that alignment can need sit in front. The block
    // starts zeroed: calloc takes fresh pages of a large block as they are,
    // so pages no stage writes are never touched.
    const std::size_t al = alignment > alignof(BlockHeader) ? alignment : alignof(BlockHeader);
    void* raw = std::calloc(1, sizeof(BlockHeader) + al + static_cast<std::size_t>(size));
    if (!raw) return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(BlockHeader);
    BYTE* data = reinterpret_cast<BYTE*>((start + al - 1) & ~static_cast<std::uintptr_t>(al - 1));
    reinterpret_cast<BlockHeader*>(data)[-1].raw = raw;
    return data;
}

void FreeBufferBlock(void* block) {
    if (block) std::free(static_cast<BlockHeader*>(block)[-1].raw);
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
