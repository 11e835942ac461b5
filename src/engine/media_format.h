// The media format record with ownership of its format block, and the
// functions that copy and free such records. A record owns its block only
// while cbFormat is not 0; blocks come from the module's general allocator
// (AllocFormatBlock), never from the task allocator.
#pragma once

#include <vtlqro/vtl_records.h>

BYTE* AllocFormatBlock(DWORD size);
void FreeFormatBlock(BYTE* block);

// Frees the block of a record that owns one and clears cbFormat and
// pbFormat; a record without a block is left as it is.
void FreeMediaFormat(VTL_MediaFormat* format);
// Deep copy of the five fields and the block. A source without a block
// (cbFormat 0) gives a destination that carries the source's pbFormat
// without owning it. E_FAIL for a null record; E_OUTOFMEMORY (destination
// block empty) when the block cannot be had. The destination's own block is
// not freed first.
HRESULT CopyMediaFormat(VTL_MediaFormat* dst, const VTL_MediaFormat* src);

class MediaFormat : public VTL_MediaFormat {
public:
    MediaFormat() { InitMediaFormat(this); }
    // A deep copy; a failed copy stores its code in *result when given.
    explicit MediaFormat(const VTL_MediaFormat& other, HRESULT* result = nullptr);
    MediaFormat(const MediaFormat& other) : MediaFormat(static_cast<const VTL_MediaFormat&>(other)) {}
    MediaFormat(MediaFormat&& other) noexcept;
    MediaFormat& operator=(const MediaFormat& other) {
        Set(other);
        return *this;
    }
    MediaFormat& operator=(MediaFormat&& other) noexcept;
    ~MediaFormat() { FreeMediaFormat(this); }

    // Frees the own block and copies the source deeply; assigning the record
    // to itself keeps it. E_OUTOFMEMORY when the copy fails, else S_OK.
    HRESULT Set(const VTL_MediaFormat& other);

    void SetType(VTL_MediaMajorType type) { majortype = type; }
    void SetSubtype(VTL_MediaSubType type) { subtype = type; }
    void SetFormatType(VTL_MediaFormatType type) { formattype = type; }
    // Copies length bytes into a block of that length; false for null bytes
    // or when no block could be had.
    bool SetFormat(const BYTE* bytes, DWORD length);
    // A block of length bytes: the current one when it has that length, else
    // a new one (the old one freed). When the allocation fails: null if
    // length exceeds the current cbFormat, else the current block, with
    // cbFormat unchanged.
    BYTE* AllocFormatBuffer(DWORD length);

    static void InitMediaFormat(VTL_MediaFormat* format);
};
