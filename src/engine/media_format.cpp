/*
 * Copies, moves and frees format records under one rule: a non-zero cbFormat means that pbFormat
 * is owned, so the two must change together. The MediaFormat members build on CopyMediaFormat and
 * FreeMediaFormat, and a copy that fails still leaves a record its destructor can release.
 */
#include "engine/media_format.h"

#include <cstdlib>
#include <cstring>
#include <utility>

BYTE* AllocFormatBlock(DWORD size) {
    // A zero-length request still gives a block, so a non-null answer always
    // means success.
    return static_cast<BYTE*>(std::malloc(size ? size : 1));
}

void FreeFormatBlock(BYTE* block) { std::free(block); }

void FreeMediaFormat(VTL_MediaFormat* format) {
    if (!format || format->cbFormat == 0 || !format->pbFormat) return;
    FreeFormatBlock(format->pbFormat);
    format->cbFormat = 0;
    format->pbFormat = nullptr;
}

HRESULT CopyMediaFormat(VTL_MediaFormat* dst, const VTL_MediaFormat* src) {
    if (!dst || !src) return E_FAIL;
    *dst = *src;
    if (src->cbFormat == 0) return S_OK;
    // From here until the new block is stored, dst points at the source's block; each way out must
    // replace or clear that pointer, or two records would free one block.
    BYTE* block = AllocFormatBlock(src->cbFormat);
    if (!block) {
        dst->cbFormat = 0;
        dst->pbFormat = nullptr;
        return E_OUTOFMEMORY;
    }
    // A record that claims a block but has none copies as zero bytes.
    if (src->pbFormat)
        std::memcpy(block, src->pbFormat, src->cbFormat);
    else
        std::memset(block, 0, src->cbFormat);
    dst->pbFormat = block;
    return S_OK;
}

void MediaFormat::InitMediaFormat(VTL_MediaFormat* format) {
    if (format) std::memset(static_cast<void*>(format), 0, sizeof *format);
}

MediaFormat::MediaFormat(const VTL_MediaFormat& other, HRESULT* result) {
    InitMediaFormat(this);
    const HRESULT hr = CopyMediaFormat(this, &other);
    if (FAILED(hr) && result) *result = hr;
}

// Clearing the source leaves one owner, so the source's destructor frees nothing.
MediaFormat::MediaFormat(MediaFormat&& other) noexcept : VTL_MediaFormat(other) { InitMediaFormat(&other); }

MediaFormat& MediaFormat::operator=(MediaFormat&& other) noexcept {
    if (this != &other) {
        FreeMediaFormat(this);
        static_cast<VTL_MediaFormat&>(*this) = other;
        InitMediaFormat(&other);
    }
    return *this;
}

HRESULT MediaFormat::Set(const VTL_MediaFormat& other) {
    // Without this test the free below would destroy the block about to be copied.
    if (&other == static_cast<const VTL_MediaFormat*>(this)) return S_OK;
    FreeMediaFormat(this);
    return FAILED(CopyMediaFormat(this, &other)) ? E_OUTOFMEMORY : S_OK;
}

bool MediaFormat::SetFormat(const BYTE* bytes, DWORD length) {
    if (!bytes) return false;
    // Handled apart because AllocFormatBuffer can answer null for length 0, which would read as a
    // failure.
    if (length == 0) {
        FreeMediaFormat(this);
        return true;
    }
    BYTE* block = AllocFormatBuffer(length);
    if (!block) return false;
    if (length) std::memmove(block, bytes, length);
    return true;
}

BYTE* MediaFormat::AllocFormatBuffer(DWORD length) {
    if (cbFormat == length && (pbFormat || length == 0)) return pbFormat;
    // A record owns no block of length 0.
    if (length == 0) {
        FreeMediaFormat(this);
        return nullptr;
    }
    BYTE* block = AllocFormatBlock(length);
    // With cbFormat 64, a failed request for 32 bytes still returns the 64-byte block, while one
    // for 128 returns null.
    if (!block) return length > cbFormat ? nullptr : pbFormat;
    // With cbFormat 0 the pointer may have come along from a copied record without ownership, so
    // it must not be freed.
    if (cbFormat != 0) FreeFormatBlock(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}
