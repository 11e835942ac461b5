// The index objects after the data packets: read once by the open into the
// reader's simple index slots (one per video stream) and its Index Object.
#include "asf/asf_object_body.h"
#include "base/int_ops.h"

AsfStatus asf_parse_simple_index(AsfReader** handle, std::uint64_t fileOffset, std::uint64_t size,
                                 std::uint16_t streamNumber, AsfSimpleIndex* out) {
    AsfReader* r = handle ? *handle : nullptr;
    if (!r || !out) return ASF_BAD_ARGUMENT;
    if (size < 56) return ASF_SHORT_READ;
    AsfObjectBody body(r, fileOffset, size);
    std::uint64_t interval = 0;
    std::uint32_t maxPackets = 0, count = 0;
    AsfStatus st = body.Skip(40);
    if (st == ASF_OK) st = body.U64(&interval);
    if (st == ASF_OK) st = body.U32(&maxPackets);
    if (st == ASF_OK) st = body.U32(&count);
    if (st != ASF_OK) return st;
    if (!body.Holds(count, 6)) return ASF_SHORT_READ;
    std::vector<std::uint8_t> raw;
    if ((st = body.Block(6ull * count, &raw)) != ASF_OK) return st;
    out->streamNumber = streamNumber;
    out->interval = static_cast<std::uint32_t>(interval / 10000);
    out->maxPacketCount = maxPackets;
    out->entryCount = count;
    out->entries.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        out->entries[i].packetNumber = base::Le32(raw.data() + 6ull * i);
        out->entries[i].packetCount = base::Le16(raw.data() + 6ull * i + 4);
    }
    return ASF_OK;
}

AsfStatus asf_parse_index(AsfReader** handle, std::uint64_t fileOffset, std::uint64_t size) {
    AsfReader* r = handle ? *handle : nullptr;
    if (!r) return ASF_BAD_ARGUMENT;
    if (size < 34) return ASF_SHORT_READ;
    AsfObjectBody body(r, fileOffset, size);
    auto index = std::make_unique<AsfIndex>();
    AsfStatus st = body.Skip(24);
    if (st == ASF_OK) st = body.U32(&index->interval);
    if (st == ASF_OK) st = body.U16(&index->specifierCount);
    if (st == ASF_OK) st = body.U32(&index->blockCount);
    if (st != ASF_OK) return st;
    const std::uint16_t specifiers = index->specifierCount;
    if (specifiers != 0 && index->blockCount != 0) {
        if (!body.Holds(specifiers, 4)) return ASF_SHORT_READ;
        // Fields come out of whole 512-byte reads: a read of the source per
        // field made a crafted index of many specifiers take seconds.
        std::vector<std::uint8_t> raw;
        if ((st = body.Block(4ull * specifiers, &raw)) != ASF_OK) return st;
        index->specifiers.resize(specifiers);
        for (std::size_t i = 0; i < specifiers; ++i) {
            index->specifiers[i].streamNumber = base::Le16(raw.data() + 4 * i);
            index->specifiers[i].indexType = base::Le16(raw.data() + 4 * i + 2);
        }
        // Each block holds its count and a position per indexed stream.
        if (!body.Holds(index->blockCount, 4 + 8ull * specifiers)) return ASF_SHORT_READ;
        index->blocks.resize(index->blockCount);
        for (AsfIndexBlock& b : index->blocks) {
            if ((st = body.Block(4 + 8ull * specifiers, &raw)) != ASF_OK) return st;
            b.entryCount = base::Le32(raw.data());
            b.positions.resize(specifiers);
            for (std::size_t i = 0; i < specifiers; ++i) b.positions[i] = base::Le64(raw.data() + 4 + 8 * i);
            const std::uint64_t offsets = static_cast<std::uint64_t>(b.entryCount) * specifiers;
            if (!body.Holds(offsets, 4)) return ASF_SHORT_READ;
            if ((st = body.Block(4 * offsets, &raw)) != ASF_OK) return st;
            b.offsets.resize(static_cast<std::size_t>(offsets));
            for (std::size_t i = 0; i < b.offsets.size(); ++i) b.offsets[i] = base::Le32(raw.data() + 4 * i);
        }
    }
    r->index = std::move(index);
    return ASF_OK;
}

AsfStatus asf_read_indexes(AsfReader** handle) {
    AsfReader* r = handle ? *handle : nullptr;
    if (!r) return ASF_BAD_ARGUMENT;
    if (r->videoCount == 0) return ASF_OK;
    std::uint64_t at = r->lastPacketOffset + r->packetSize;
    while (r->indexCount < r->videoCount) {
        if (!r->source || !r->source->buffer) break;
        std::uint8_t h[24];
        const AsfStatus read = asf_read_exact(r, at, sizeof(h), h);
        if (read == ASF_READ_FAILED) return read;
        if (read != ASF_OK) break;
        const std::uint64_t size = base::Le64(h + 16);
        // A size that cannot hold a heading would not move on.
        if (size < 24 || size > UINT64_MAX - at) break;
        if (AsfGuidAt(h, asfguid::kSimpleIndex)) {
            AsfSimpleIndex& slot = r->simpleIndex[r->indexCount];
            // The first simple index belongs to the first video stream, and
            // so on. A slot that failed to read stays empty.
            if (asf_parse_simple_index(handle, at, size, r->video[r->indexCount]->streamNumber, &slot) !=
                ASF_OK)
                slot = AsfSimpleIndex{};
            ++r->indexCount;
        } else if (AsfGuidAt(h, asfguid::kIndex)) {
            asf_parse_index(handle, at, size);
        }
        at += size;
    }
    return ASF_OK;
}
