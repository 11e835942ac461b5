// EXIF reading for JPEG files: finds the EXIF block, has libexif parse it,
// and answers text values for a fixed list of field indexes. It also notes
// whether a FlashPix audio annotation follows the block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/binary_stream.h"
#include "image/exif_bridge.h"

typedef struct _ExifData ExifData;

// The size of the text buffer the JPEG record hands to GetField.
inline constexpr std::size_t kExifFieldBufferSize = 2048;

class ExifInfo {
public:
    // The parsed block, or null.
    ExifData* data = nullptr;
    // Offset (from where loading began) of the FF byte of the marker of the
    // loaded APP segment.
    std::uint32_t appMarkerPos = 0;
    // Just past the loaded segment: appMarkerPos + 2 + its length field, or
    // appMarkerPos when no length was read.
    std::uint32_t endPos = 0;
    std::uint32_t hasAudio = 0;

    // A holder, or null when the file cannot be read or its first segments
    // hold no EXIF block. Without a stream the path is opened and closed here; a
    // given stream is read from its position and left after the audio probe.
    static ExifInfo* Load(const char* path, BinaryStream* stream);
    // Releases the parsed data; the holder itself is its owner's to delete.
    void Free();

    // 1 and the field's text (for 26 its 32-bit length, for 27 its bytes) in
    // `text`, or 0 with `text` empty. Every copy stops at `capacity`.
    int GetField(int index, char* text, std::size_t capacity = kExifFieldBufferSize) const;
    // Appends "name:  value\n" for every entry, IFD0 first; stops at capacity.
    void DumpAll(char* text, std::size_t capacity) const;
};

// The EXIF reader the image file uses: holders made by ExifInfo::Load.
const ExifReader* ExifInfoReader();
