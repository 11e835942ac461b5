// The sample tables of a track (time-to-sample, sample-to-chunk, sample
// size, chunk offset, sync sample) and their dump, which checks each row.
//
// The counts keep the values of the file; the tables hold the rows the box
// holds within the data, at most the count, so nothing is allocated that
// the file does not back. Totals are summed in 64 bits; the dump shows
// their low 32 bits.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4/box_reading.h"

namespace mp4 {

class SttsBox : public FullBox {
public:
    SttsBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("stts"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::int32_t entry_count = 0;
    std::vector<std::int32_t> sample_count;
    std::vector<std::int32_t> sample_delta;
    std::uint64_t totalSamples = 0;
    std::uint64_t totalDelta = 0;  // sum of sample_count x sample_delta
};

class StscBox : public FullBox {
public:
    StscBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("stsc"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::int32_t entry_count = 0;
    std::vector<std::int32_t> first_chunk;
    std::vector<std::int32_t> samples_per_chunk;
    std::vector<std::int32_t> sample_description_index;
};

class StszBox : public FullBox {
public:
    StszBox(std::int64_t off, std::int32_t sz, MP4Box* p) : FullBox(FourCC("stsz"), off, sz, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::int32_t sample_size = 0;
    std::int32_t sample_count = 0;
    std::vector<std::int32_t> entry_size;
    std::uint64_t totalSize = 0;  // bytes of all samples

    // The size of 1-based sample s, 0 beyond the rows held.
    std::uint32_t SizeOf(std::int64_t s) const {
        if (sample_size != 0) return static_cast<std::uint32_t>(sample_size);
        return s >= 1 && s <= static_cast<std::int64_t>(entry_size.size())
                   ? static_cast<std::uint32_t>(entry_size[static_cast<std::size_t>(s - 1)])
                   : 0;
    }
};

// The chunk-offset and sync-sample boxes: one 32-bit table each.
class OffsetTableBox : public FullBox {
public:
    using FullBox::FullBox;
    int Read(MP4BoxReader& source) override;

    std::int32_t entry_count = 0;
    std::vector<std::int32_t> rows;

protected:
    struct RowNames {
        const char* row;       // "<chunk_offset index=\"%d\">"
        const char* rowClose;  // "</chunk_offset>\n"
        const char* low;       // the below-1 error line
        const char* order;     // first half of the order error line
        const char* order2;    // its second half
        bool equalIsError;
    };
    void PrintRows(XmlWriter& w, const RowNames& names);
};

class StcoBox : public OffsetTableBox {
public:
    StcoBox(std::int64_t off, std::int32_t sz, MP4Box* p) : OffsetTableBox(FourCC("stco"), off, sz, p) {}
    void PrintBody(XmlWriter& w) override;
    // The chunk offset as the file means it: unsigned 32-bit.
    std::uint32_t chunk_offset(std::size_t i) const { return static_cast<std::uint32_t>(rows[i]); }
};

class StssBox : public OffsetTableBox {
public:
    StssBox(std::int64_t off, std::int32_t sz, MP4Box* p) : OffsetTableBox(FourCC("stss"), off, sz, p) {}
    void PrintBody(XmlWriter& w) override;
};

}  // namespace mp4
