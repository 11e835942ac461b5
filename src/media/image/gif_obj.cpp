/*
 * Reads a GIF's signature, logical screen and block count into one record and answers clients with
 * copies of it. LoadImgInfo opens the file, confirms its type and converts the library's record.
 * GetGIFInfo first calls the base's GetImgInfo, which loads that record when none is kept and
 * fills in the size, and only then copies the GIF part.
 */
#include "media/image/gif_obj.h"

#include <cstring>
#include <memory>
#include <new>

#include "image/gif_codec.h"
#include "image/image_file.h"

namespace {

// The library's copy of the screen block, freed by the allocator that made it.
struct ScreenCopyOwner {
    GIFScreenDescriptor* p = nullptr;
    ~ScreenCopyOwner() {
        if (p) GIFCodec::FreeScreenDescriptorCopy(p);
    }
};

std::unique_ptr<GIFScreenRecord> ScreenRecordOf(const GIFScreenDescriptor& s) {
    std::unique_ptr<GIFScreenRecord> r(new (std::nothrow) GIFScreenRecord);
    if (!r) return r;
    r->Width = static_cast<DWORD>(s.width);
    r->Height = static_cast<DWORD>(s.height);
    r->GlobalColorTableFlag = static_cast<DWORD>(s.globalTableFlag);
    r->ColorResolution = static_cast<DWORD>(s.colourResolution);
    r->SortFlag = static_cast<DWORD>(s.sortFlag);
    r->GlobalColorTableSize = static_cast<DWORD>(s.tableSizeCode);
    r->BackgroundColorIndex = static_cast<DWORD>(s.backgroundIndex);
    r->PixelAspectRatio = static_cast<DWORD>(s.aspect);
    // A table is at most 256 entries of 4 bytes.
    const std::int32_t count = s.globalTable.count;
    // A count outside 1..256 leaves ColorTable empty without failing; a full table of 256 entries
    // copies 1024 bytes.
    if (s.globalTableFlag && s.globalTable.entries && count > 0 && count <= 256) {
        try {
            r->ColorTable.assign(s.globalTable.entries,
                                 s.globalTable.entries + static_cast<std::size_t>(count) * 4);
        } catch (...) {
            // The null result is what LoadImgInfo turns into E_OUTOFMEMORY.
            r.reset();
        }
    }
    return r;
}

}  // namespace

HRESULT GIFFileObj::LoadImgInfo(ImgInfoRecord** record) {
    if (!record) return E_POINTER;
    ImageReader reader;
    HRESULT hr = OpenImageOfType(reader, SrcLoc(), VTL_IMG_GIF, &cachedType_);
    if (FAILED(hr)) return hr;
    GIFImageInfo lib{};
    lib.reserved = 0;
    hr = AskImageRecord(reader, &lib, sizeof lib);
    // Takes ownership before hr is tested, so a screen copy that came with a failed request is
    // freed too, as on every later return.
    ScreenCopyOwner screen{lib.screen};
    if (FAILED(hr)) return hr;
    std::unique_ptr<GIFInfoRecord> made(new (std::nothrow) GIFInfoRecord);
    if (!made) return E_OUTOFMEMORY;
    made->dwWidth = lib.dwWidth;
    made->dwHeight = lib.dwHeight;
    made->dwBitCount = lib.dwBitCount;
    std::memcpy(made->Header, lib.signature, sizeof made->Header);
    if (screen.p) {
        made->Screen = ScreenRecordOf(*screen.p);
        if (!made->Screen) return E_OUTOFMEMORY;
    }
    made->FrameCount = lib.blockCount;
    *record = made.release();
    return S_OK;
}

HRESULT GIFFileObj::GetGIFInfo(GIFInfoRecord* info) {
    if (!info) return E_POINTER;
    const HRESULT hr = ImgFileObj::GetImgInfo(info);
    if (FAILED(hr)) return hr;
    // The base keeps the record under its base type, so the cast is needed to reach the GIF
    // fields.
    const auto* kept = dynamic_cast<const GIFInfoRecord*>(formatRecord_.get());
    if (!kept) return E_FAIL;
    std::memcpy(info->Header, kept->Header, sizeof info->Header);
    if (kept->Screen) {
        try {
            // A deep copy: the client's screen and colour table stay valid after a path change
            // drops the kept record.
            info->Screen = std::make_unique<GIFScreenRecord>(*kept->Screen);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    info->FrameCount = kept->FrameCount;
    return S_OK;
}
