/*
 * Parses a track's sample table boxes into vectors of 32-bit rows and dumps them as XML, with a
 * message after a row that fails its check. Each Read takes version, flags and the leading fields,
 * lets RowsToRead settle how many rows to take, then fills the vectors in file order. PrintBody
 * works from what Read stored, so it must come after it. Rows are held signed, which lets one
 * below-1 test catch both zero and values with the top bit set; sums go through Bits to count them
 * as unsigned. Chunk offsets and sync samples share one reader and one printer.
 */
#include "mp4/sample_tables.h"

namespace mp4 {

namespace {

// Where the rows start: after version, flags and the count.
constexpr std::int64_t kRowsAt = 16;

// The count from the file is capped by what RowsPresent finds, so a count of 1000 in a box with
// room for 3 rows gives 3. The callers still return 0 then and keep the stated count, so loops
// must run to the vector's size and not to entry_count.
std::size_t RowsToRead(const MP4Box& box, MP4ByteSource& source, std::int64_t from, std::int32_t count,
                       int rowSize) {
    // A count with the top bit set has become negative here and, like zero, yields an empty table.
    if (count < 1) return 0;
    const std::int64_t present = RowsPresent(box, source, from, rowSize);
    return static_cast<std::size_t>(count < present ? count : present);
}

std::int32_t ReadRow(MP4ByteSource& source) { return static_cast<std::int32_t>(source.ReadU32()); }

// The same 32 bits taken as unsigned, so that 0xFFFFFFFF adds 4294967295 to a total and not -1.
std::uint32_t Bits(std::int32_t v) { return static_cast<std::uint32_t>(v); }
// Cuts a total down for %d: 5000000000 is shown as 705032704.
int Low32(std::uint64_t v) { return static_cast<int>(static_cast<std::uint32_t>(v)); }

void PrintCount(XmlWriter& w, std::int32_t count) { w.WriteU32("<entry_count val=\"%d\"/>\n", Bits(count)); }

}  // namespace

// ---------------------------------------------------------------------------
// stts

int SttsBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    entry_count = ReadRow(source);
    // The row size of 8 stands for two 4-byte fields and must match the ReadRow calls in the loop
    // below.
    const std::size_t n = RowsToRead(*this, source, offset + kRowsAt, entry_count, 8);
    sample_count.assign(n, 0);
    sample_delta.assign(n, 0);
    totalSamples = 0;
    totalDelta = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sample_count[i] = ReadRow(source);
        sample_delta[i] = ReadRow(source);
        totalSamples += Bits(sample_count[i]);
        // Widened before the multiplication: 100000 samples of delta 50000 make 5000000000, which
        // would wrap in 32 bits.
        totalDelta += std::uint64_t{Bits(sample_count[i])} * Bits(sample_delta[i]);
    }
    return 0;
}

void SttsBox::PrintBody(XmlWriter& w) {
    FullBoxPrint(w, version, flags, "<version val=\"%d\"/>\n");
    PrintCount(w, entry_count);
    for (std::size_t i = 0; i < sample_count.size(); ++i) {
        const int row = static_cast<int>(i);
        w.Printf("<index val=\"%d\">\n", row + 1);
        w.WriteU32("<sample_count val=\"%d\"/>\n", Bits(sample_count[i]));
        w.WriteU32("<sample_delta val=\"%d\"/>\n", Bits(sample_delta[i]));
        w.Printf("</index>\n");
        // Messages number the rows from 0, while the index attribute above counts from 1.
        if (sample_count[i] < 1) w.Printf("<error>STTS: Check!:sample_count[%d]=%d</error>\n", row, sample_count[i]);
        if (sample_delta[i] < 1) w.Printf("<error>STTS: Check!:sample_delta[%d]=%d</error>\n", row, sample_delta[i]);
    }
    w.Printf("<total delta=\"%d\" sample=\"%d\"/>\n", Low32(totalDelta), Low32(totalSamples));
}

// ---------------------------------------------------------------------------
// stsc

int StscBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    entry_count = ReadRow(source);
    const std::size_t n = RowsToRead(*this, source, offset + kRowsAt, entry_count, 12);
    first_chunk.assign(n, 0);
    samples_per_chunk.assign(n, 0);
    sample_description_index.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        first_chunk[i] = ReadRow(source);
        samples_per_chunk[i] = ReadRow(source);
        sample_description_index[i] = ReadRow(source);
    }
    // Tables written counting from 0.
    if (n > 0 && first_chunk[0] == 0) {
        // First chunks 0, 4, 9 become 1, 5, 10. The first row alone decides this, and the shift
        // runs once the whole table is in, so readers of the vectors see chunks counted from 1. A
        // description index changes just where it is 0.
        for (std::size_t i = 0; i < n; ++i) {
            // Added as unsigned, because a signed addition would overflow at 0x7FFFFFFF.
            first_chunk[i] = static_cast<std::int32_t>(Bits(first_chunk[i]) + 1);
            if (sample_description_index[i] == 0) sample_description_index[i] = 1;
        }
    }
    return 0;
}

void StscBox::PrintBody(XmlWriter& w) {
    FullBoxPrint(w, version, flags);
    PrintCount(w, entry_count);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < first_chunk.size(); ++i) {
        const int row = static_cast<int>(i);
        w.Printf("<index val=\"%d\">\n", row + 1);
        w.WriteU32("<first_chunk val=\"%d\"/>\n", Bits(first_chunk[i]));
        w.WriteU32("<samples_per_chunk val=\"%d\"/>\n", Bits(samples_per_chunk[i]));
        w.WriteU32("<sample_description_index val=\"%d\"/>\n", Bits(sample_description_index[i]));
        w.Printf("</index>\n");
        if (first_chunk[i] < 1) w.Printf("<error>STSC:m_first_chunk[%d]=%d</error>\n", row, first_chunk[i]);
        if (samples_per_chunk[i] < 1)
            w.Printf("<error>STSC:m_samples_per_chunk[%d]=%d</error>\n", row, samples_per_chunk[i]);
        if (sample_description_index[i] < 1)
            w.Printf("<error>STSC:m_sample_description_index[%d]=%d</error>\n", row, sample_description_index[i]);
        // Sums the column once per row: rows of 10 and 3 give 13, however many chunks each row
        // spans.
        total += Bits(samples_per_chunk[i]);
    }
    w.Printf("<total sample=\"%d\"/>\n", Low32(total));
}

// ---------------------------------------------------------------------------
// stsz

int StszBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    sample_size = ReadRow(source);
    sample_count = ReadRow(source);
    entry_size.clear();
    totalSize = 0;
    if (sample_count < 1) return 0;
    // A non-zero sample_size holds for each sample, so there is no table to read: size 512 with 10
    // samples totals 5120. entry_size stays empty and SizeOf answers from sample_size.
    if (sample_size != 0) {
        totalSize = std::uint64_t{Bits(sample_size)} * Bits(sample_count);
        return 0;
    }
    // The rows start at 20 and not at kRowsAt, since two 4-byte fields precede them instead of
    // one.
    const std::size_t n = RowsToRead(*this, source, offset + 20, sample_count, 4);
    entry_size.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        entry_size[i] = ReadRow(source);
        totalSize += Bits(entry_size[i]);
    }
    return 0;
}

void StszBox::PrintBody(XmlWriter& w) {
    FullBoxPrint(w, version, flags);
    w.WriteU32("<sample_size val=\"%d\"/>\n", Bits(sample_size));
    w.WriteU32("<sample_count val=\"%d\"/>\n", Bits(sample_count));
    for (std::size_t i = 0; i < entry_size.size(); ++i) {
        const int row = static_cast<int>(i);
        const std::int32_t v = entry_size[i];
        w.Printf("<entry_size index=\"%d\">", row + 1);
        w.WriteU32("%d", Bits(v));
        w.Printf("</entry_size>\n");
        // A row gets one message at most: 20000 is above 0x3C00 (15360) and draws the warning,
        // 2000000 is above 0x100000 (1048576) and draws the error alone.
        if (v < 1 || v > 0x100000)
            w.Printf("<error>STSZ: Check!:entry_size[%d]=%d</error>\n", row, v);
        else if (v > 0x3C00)
            w.Printf("<warning>size=%d is so big to cause decoding error on P2102V</warning>\n", v);
    }
    // The attribute is called sample, but the value is the total in bytes.
    w.Printf("<total sample=\"%d\"/>\n", Low32(totalSize));
}

// ---------------------------------------------------------------------------
// stco, stss

int OffsetTableBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    entry_count = ReadRow(source);
    const std::size_t n = RowsToRead(*this, source, offset + kRowsAt, entry_count, 4);
    rows.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) rows[i] = ReadRow(source);
    return 0;
}

// The strings in names are used as formats, so their placeholders must suit the arguments here:
// one int for row, two each for low, order and order2.
void OffsetTableBox::PrintRows(XmlWriter& w, const RowNames& names) {
    FullBoxPrint(w, version, flags);
    PrintCount(w, entry_count);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i);
        const std::int32_t v = rows[i];
        w.Printf(names.row, row + 1);
        w.WriteU32("%d", Bits(v));
        w.PrintTag(names.rowClose);
        if (v < 1) w.Printf(names.low, row, v);
        // The first two rows are never compared.
        if (i >= 2 && (v < rows[i - 1] || (names.equalIsError && v == rows[i - 1]))) {
            // The two halves form one error element, so they must be printed together. Rows 100,
            // 50, 40 report [1]=50 and [2]=40.
            w.Printf(names.order, row - 1, rows[i - 1]);
            w.Printf(names.order2, row, v);
        }
    }
}

void StcoBox::PrintBody(XmlWriter& w) {
    PrintRows(w, {"<chunk_offset index=\"%d\">", "</chunk_offset>\n",
                  "<error>STCO: Check!:chunk_offset[%d]=%d</error>\n", "<error>chunk_offset[%d]=%d,",
                  "chunk_offset[%d]=%d</error>\n", false});
}

// A sample number listed twice in a row is an error here, whereas stco accepts equal neighbouring
// offsets.
void StssBox::PrintBody(XmlWriter& w) {
    PrintRows(w, {"<sample_number index=\"%d\">", "</sample_number>\n",
                  "<error>STSS: Check!:sample_number[%d]=%d</error>\n", "<error>sample_number[%d]=%d,",
                  "sample_number[%d]=%d</error>\n", true});
}

}  // namespace mp4
