// A copy of the UDF metadata file in an anonymous mapping, so that reads of
// metadata blocks become memory copies.
#include <algorithm>
#include <cstring>
#include <vector>

#include "disc/disc_bytes.h"
#include "disc/optical_drive.h"
#include "platform/disc_file_mapping.h"

namespace {

// Copies the metadata file, extent by extent, into memory backed by the page file and serves block
// reads from there. BuildExtentCache needs metadataMap and partitionStart to be set and installs
// the cache only once it is filled. ReadExtentCache then maps just the part it needs for each
// request and returns 0 when it cannot serve it. The size limit keeps sizes and offsets within 32
// bits, which is why the high halves are passed as 0 while building.
constexpr std::uint64_t kMaxCacheBytes = 0x0FFFFFFF;
// Chunk size when the partition map names no allocation unit.
constexpr DWORD kDefaultChunkSectors = 16;

}  // namespace

void OpticalDrive::BuildExtentCache() {
    if (!metadataMap || metadataMap->extents.empty()) return;
    const std::uint64_t size = metadataMap->fileSize;
    if (size == 0 || size > kMaxCacheBytes) return;
    extentCache.reset();
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(size), nullptr);
    if (!mapping) return;
    auto cache = std::make_unique<ExtentCache>();
    cache->mapping = mapping;
    cache->size = size;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    cache->granularity = info.dwAllocationGranularity ? info.dwAllocationGranularity : 65536;
    const DWORD unit = metadataMap->allocationUnit ? metadataMap->allocationUnit : kDefaultChunkSectors;
    std::vector<std::uint8_t> piece(16 * disc::kSectorSize);
    std::uint64_t offset = 0;
    for (const ShortAd& ad : metadataMap->extents) {
        if (offset >= size) break;
        // The low 30 bits are the length in bytes, the top two an extent type. It is rounded up to
        // sectors: 5000 bytes take 3.
        DWORD remaining = ((ad.length & 0x3FFFFFFFu) + 2047) / 2048;
        DWORD sector = ad.position + partitionStart;
        while (remaining && offset < size) {
            const DWORD chunk = std::min(remaining, unit);
            const std::uint64_t end =
                std::min<std::uint64_t>(offset + std::uint64_t{chunk} * disc::kSectorSize, size);
            // A view must start at a multiple of the allocation granularity. With 65536, offset
            // 98304 is mapped from 65536 and the data goes 32768 bytes into the view.
            const std::uint64_t viewStart = offset - offset % cache->granularity;
            auto* view = static_cast<std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0,
                                                                  static_cast<DWORD>(viewStart),
                                                                  static_cast<std::size_t>(end - viewStart)));
            if (view) {
                std::uint8_t* dst = view + (offset - viewStart);
                const std::size_t room = static_cast<std::size_t>(end - offset);
                std::size_t done = 0;
                for (DWORD s = 0; s < chunk && done < room; s += 16) {
                    const DWORD n = std::min<DWORD>(16, chunk - s);
                    // Through a bounce buffer: the last sector may hold less
                    // than 2048 bytes of the file.
                    if (!ReadSectors10(sector + s, piece.data(), n)) {
                        // Clears the whole chunk, including sectors already copied, so that it
                        // never holds a mixture of data and gaps.
                        std::memset(dst, 0, room);
                        break;
                    }
                    const std::size_t take =
                        std::min<std::size_t>(std::size_t{n} * disc::kSectorSize, room - done);
                    std::memcpy(dst + done, piece.data(), take);
                    done += take;
                }
                UnmapViewOfFile(view);
            }
            // Advances even if the mapping or a read failed, so later chunks keep their proper
            // place in the file.
            offset += std::uint64_t{chunk} * disc::kSectorSize;
            sector += chunk;
            remaining -= chunk;
        }
    }
    extentCache = std::move(cache);
}

int OpticalDrive::ReadExtentCache(DWORD block, void* destination, DWORD length) {
    if (!extentCache || !destination) return 0;
    // Blocks count from the start of the metadata file, not from the start of the disc.
    const std::uint64_t offset = std::uint64_t{block} * disc::kSectorSize;
    const std::uint64_t size = extentCache->size;
    // The subtraction follows the test of offset, so it cannot wrap, and a request that runs past
    // the end is refused whole.
    if (offset >= size || length > size - offset) return 0;
    const std::uint64_t start = offset - offset % extentCache->granularity;
    const std::size_t viewLength = static_cast<std::size_t>(offset - start) + length;
    auto* view = static_cast<const std::uint8_t*>(MapViewOfFile(extentCache->mapping, FILE_MAP_READ,
                                                                static_cast<DWORD>(start >> 32),
                                                                static_cast<DWORD>(start), viewLength));
    if (!view) return 0;
    std::memcpy(destination, view + (offset - start), length);
    UnmapViewOfFile(view);
    return 1;
}
