/*
 * Hands out anonymous memory blocks behind mapping handles, with views that are plain pointers
 * into them. CreateFileMappingA maps the whole block at once; MapViewOfFile only adds the offset
 * to its base and records the pointer in gViews with a share of the block, which is how
 * UnmapViewOfFile finds it again. The mapping object and the outstanding views hold the block
 * together, and its memory goes with the last of them. GetSystemInfo reports the granularity that
 * view offsets have to follow.
 */
#include "platform/disc_file_mapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/errors.h"
#include "platform/kernel_object.h"

namespace {

constexpr DWORD kGranularity = 65536;

// Owns the mapped range and is held through shared_ptr only, since a copied Block would unmap the
// same range twice.
struct Block {
    void* base = MAP_FAILED;
    std::uint64_t size = 0;
    ~Block() {
        if (base != MAP_FAILED) ::munmap(base, size);
    }
};

class MappingObject : public platform::KernelObject {
public:
    int Kind() const override { return platform::kKindOther; }
    std::shared_ptr<Block> block;
    bool writable = false;
};

// Views keep their block alive after the mapping handle is closed, as on
// Windows. Several views of one offset share an address; each counts.
std::mutex gViewMutex;
std::multimap<const void*, std::shared_ptr<Block>> gViews;

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES*, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCSTR) {
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const std::uint64_t size = (std::uint64_t{sizeHigh} << 32) | sizeLow;
    if ((protect != PAGE_READWRITE && protect != PAGE_READONLY) || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (size > kMaxAnonymousMapping) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // MAP_NORESERVE sets no swap aside, so a large mapping costs little until its pages are
    // touched, and they start out as zeros.
    auto block = std::make_shared<Block>();
    block->base =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block->base == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    block->size = size;
    auto* obj = new MappingObject;
    obj->block = std::move(block);
    obj->writable = protect == PAGE_READWRITE;
    return platform::MakeHandle(obj);
}

void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, std::size_t bytes) {
    auto* obj = dynamic_cast<MappingObject*>(platform::HandleObject(mapping, platform::kKindOther));
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const std::uint64_t offset = (std::uint64_t{offsetHigh} << 32) | offsetLow;
    const bool wantsWrite = (access & FILE_MAP_WRITE) != 0;
    // The offset is tested before the subtraction so that it cannot wrap. With a size of 0x20000,
    // offset 0x10000 allows up to 0x10000 bytes, while offset 0x20000 is refused even for bytes 0.
    if ((wantsWrite && !obj->writable) || offset % kGranularity != 0 || offset >= obj->block->size ||
        bytes > obj->block->size - offset) {
        SetLastError(wantsWrite && !obj->writable ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* view = static_cast<std::uint8_t*>(obj->block->base) + offset;
    std::lock_guard<std::mutex> lock(gViewMutex);
    gViews.emplace(view, obj->block);
    return view;
}

BOOL UnmapViewOfFile(const void* view) {
    // Declared outside the lock's scope, so that an munmap by the last holder runs after
    // gViewMutex is released.
    std::shared_ptr<Block> last;
    {
        std::lock_guard<std::mutex> lock(gViewMutex);
        auto it = gViews.find(view);
        if (it == gViews.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        last = std::move(it->second);
        gViews.erase(it);
    }
    return TRUE;  // the block goes when its last holder does
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    *info = SYSTEM_INFO{};
    info->wProcessorArchitecture = 9;  // x64
    long page = ::sysconf(_SC_PAGESIZE);
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<void*>(std::uintptr_t{0x10000});
    info->lpMaximumApplicationAddress = reinterpret_cast<void*>(std::uintptr_t{0x7FFFFFFEFFFFull});
    long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
    // Shifting a 64-bit value by 64 is undefined, hence the separate case; 8 processors give 0xFF.
    info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 64
                                      ? ~std::uintptr_t{0}
                                      : (std::uintptr_t{1} << info->dwNumberOfProcessors) - 1;
    info->dwProcessorType = 8664;
    info->dwAllocationGranularity = kGranularity;
    info->wProcessorLevel = 6;
}
