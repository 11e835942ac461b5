// Reading steps shared by the box classes: the box header, version and
// flags, the container loop and the bound a count read from a box must
// keep.
#pragma once

#include <algorithm>
#include <cstdint>

#include "mp4/byte_source.h"
#include "mp4/xml_node.h"

namespace mp4 {

inline constexpr std::uint32_t kInvalidType = FourCC("ivld");
// The smallest box: its size and type fields.
inline constexpr std::int32_t kBoxHeaderSize = 8;

// 0 when fewer than 4 bytes come.
std::int32_t ReadBoxSize(MP4ByteSource& source);
// "ivld" when fewer than 4 bytes come.
std::uint32_t ReadBoxType(MP4ByteSource& source);
std::uint32_t ReadBoxHeader(MP4ByteSource& source, std::int32_t* size);

// A box with version and flags first.
class FullBox : public MP4Box {
public:
    using MP4Box::MP4Box;
    void PrintBody(XmlWriter& w) override { FullBoxPrint(w, version, flags); }
    int Read(MP4BoxReader& source) override { return ReadVersionAndFlags(source); }

    // Seeks to the payload; -1 when the three flag bytes are not all there.
    int ReadVersionAndFlags(MP4ByteSource& source);
    // A time or duration: 64 bits in version 1, of which the low 32 are kept.
    std::uint32_t ReadTime(MP4ByteSource& source) const {
        return version == 1 ? static_cast<std::uint32_t>(source.ReadU64()) : source.ReadU32();
    }

    std::uint8_t version = 0;
    std::uint8_t flags[3] = {0, 0, 0};
};

// Where the bytes of a box end within the data: its own end or the end of
// the data, whichever comes first.
inline std::int64_t DataEnd(const MP4Box& box, MP4ByteSource& source) {
    return std::min(box.End(), source.GetSize());
}

// How many rows of `rowSize` bytes fit from `from` to the box's data end:
// the most a count read from the box may claim before anything is
// allocated.
inline std::int64_t RowsPresent(const MP4Box& box, MP4ByteSource& source, std::int64_t from, int rowSize) {
    const std::int64_t bytes = DataEnd(box, source) - from;
    return bytes > 0 ? bytes / rowSize : 0;
}

// The container loop: child headers from `first` while a header can start
// before the box's end. onChild(position, size, type) returns 0 to go on or
// the result that ends the walk. A size below 1 ends the walk (0); a header
// cut short, or a box too small for its own header, is malformed (-1).
template <class F>
int WalkChildren(MP4ByteSource& source, const MP4Box& box, std::int64_t first, F&& onChild) {
    const std::int64_t end = box.End();
    for (std::int64_t pos = first; pos + 3 < end;) {
        source.Seek(pos);
        std::int32_t size = 0;
        const std::uint32_t type = ReadBoxHeader(source, &size);
        if (size < 1) return 0;
        if (type == kInvalidType || size < kBoxHeaderSize) return -1;
        if (const int r = onChild(pos, size, type)) return r;
        pos += size;
    }
    return 0;
}

// An entry loop (dref, stsd): `count` entries from `first`, each a box
// header then onEntry(position, size, type); a size below 1 ends the loop
// (0), a header cut short or a box too small for its header is malformed
// (-1). The count is first cut to the smallest entries the box can hold.
template <class F>
int WalkEntries(MP4ByteSource& source, const MP4Box& box, std::int64_t first, std::int32_t count, F&& onEntry) {
    const std::int64_t most = RowsPresent(box, source, first, kBoxHeaderSize);
    std::int64_t pos = first;
    for (std::int64_t i = 0; i < count && i < most; ++i) {
        source.Seek(pos);
        std::int32_t sz = 0;
        const std::uint32_t type = ReadBoxHeader(source, &sz);
        if (sz < 1) return 0;
        if (type == kInvalidType || sz < kBoxHeaderSize) return -1;
        onEntry(pos, sz, type);
        pos += sz;
    }
    return 0;
}

// Adds a new child and reads it; the child's result goes to `result` when
// given. Null when the child list was full (the child is then gone).
template <class T>
T* AddAndRead(XmlNode& parent, T* child, MP4BoxReader& source, int* result = nullptr) {
    if (!parent.AddChild(child)) return nullptr;
    const int r = child->Read(source);
    if (result) *result = r;
    return child;
}

// A plain box of a type its container does not read.
inline void AddPlainBox(MP4Box& parent, std::uint32_t type, std::int64_t pos, std::int32_t size,
                        MP4BoxReader& source) {
    AddAndRead(parent, new MP4Box(type, pos, size, &parent), source);
}

// Replaces a held child of a type that a second box of replaces.
template <class T>
T* ReplaceChild(MP4Box& parent, T*& held, T* child, MP4BoxReader& source) {
    if (held) parent.RemoveChild(held);
    held = AddAndRead(parent, child, source);
    return held;
}

}  // namespace mp4
