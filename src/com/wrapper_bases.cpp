/*
 * Answers the public file, segment, audio, video, image and disc calls from the engine result a
 * wrapper is attached to. AttachEngObj has to succeed first: it climbs to VTLMediaObj, then fills
 * one engine pointer per class on the way back, and while such a pointer is empty the getters that
 * depend on it return E_FAIL. A working getter checks the client's pointer, takes the object lock,
 * lets the engine write into a local, and copies or translates that into the client's memory.
 * Codes pass through the lookup tables, so a value they do not know becomes E_FAIL.
 */
#include "com/wrapper_bases.h"

#include <cstring>

#include "com/bstr_text.h"
#include "com/code_tables.h"
#include "com/vtl_media_buf.h"

namespace {

// Type getters start from a code outside every table, so a getter that
// stores nothing fails instead of mapping an arbitrary value.
constexpr LONG kNoCode = -1;
// The same marker for calls that report a DWORD. Those calls also have their HRESULT checked
// before the code is mapped.
constexpr DWORD kNoDword = 0xFFFFFFFFu;

}  // namespace

// The field is treated as output only: its old value is neither read nor freed before the new
// string is stored.
void PutText(BSTR& field, const EngineString& text) { field = EngineToBstr(text); }

// VTLFileObj

IUnknown* VTLFileObj::FindInterface(REFIID iid) {
    // Each cast selects the base subobject that belongs to the id. With several interfaces
    // inherited, these pointers can differ in address, so returning plain `this` for all of them
    // would not do.
    if (IsEqualIID(iid, IID_IVTLFileObj)) return static_cast<IVTLFileObj*>(this);
    if (IsEqualIID(iid, IID_IVTLMediaSeg)) return static_cast<IVTLMediaSeg*>(this);
    return VTLMediaObj::FindInterface(iid);
}

// The lock is held across the whole chain, so no other call sees a half-attached object. The base
// step goes first because the forwarded interface is the one every wrapper needs.
HRESULT VTLFileObj::AttachEngObj(IUnknown* result) {
    if (!result) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (FAILED(VTLMediaObj::AttachEngObj(result))) return E_FAIL;
    EngRef<IEngFileObj> file;
    if (FAILED(QueryEngine(result, file))) return E_FAIL;
    // Replaced only after the query succeeded: a failed attach leaves the previous file_ in place,
    // although the base has already run.
    file_ = std::move(file);
    return S_OK;
}

HRESULT VTLFileObj::GetFileType(VTL_FileType* Type) {
    if (!Type) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!file_) return E_FAIL;
    VTL_FileType eng = static_cast<VTL_FileType>(kNoCode);
    // The getter's own answer is not consulted: what it stored decides.
    file_->GetFileType(&eng);
    return FileTypeToPublic(eng, Type) ? S_OK : E_FAIL;
}

HRESULT VTLFileObj::GetFileInfo(VTL_FileInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!file_) return E_FAIL;
    FileInfoData data;
    // The engine fills a local record first, so a failed call leaves the client's structure
    // untouched.
    if (FAILED(file_->GetFileInfo(&data))) return E_FAIL;
    PutText(Info->FileName, data.FileName);
    PutText(Info->CreationDate, data.CreationDate);
    PutText(Info->CreationTime, data.CreationTime);
    PutText(Info->LastWriteDate, data.LastWriteDate);
    PutText(Info->LastWriteTime, data.LastWriteTime);
    Info->nFileSizeHigh = data.nFileSizeHigh;
    Info->nFileSizeLow = data.nFileSizeLow;
    return S_OK;
}

HRESULT VTLFileObj::GetSegType(VTL_MediaFormat* ptype, UINT index) {
    if (!ptype) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngMediaSeg> seg;
    // Result() is null before an attach, and QueryEngine turns null into E_FAIL, so no separate
    // check is needed here.
    if (FAILED(QueryEngine(Result(), seg))) return E_FAIL;
    MediaFormat local;
    if (FAILED(seg->GetSegType(&local, index))) return E_FAIL;
    // The three codes are written one by one as they are found.
    if (!IsMajorType(local.majortype)) return E_FAIL;
    ptype->majortype = local.majortype;
    if (!IsSubType(local.subtype)) return E_FAIL;
    ptype->subtype = local.subtype;
    if (!IsFormatType(local.formattype)) return E_FAIL;
    ptype->formattype = local.formattype;
    if (local.cbFormat == 0) return S_OK;
    // The block is the client's: it comes from the task allocator so that
    // CoTaskMemFree releases it.
    BYTE* block = local.pbFormat ? static_cast<BYTE*>(CoTaskMemAlloc(local.cbFormat)) : nullptr;
    // Reached both when the engine gave a size without a block and when the allocation failed. The
    // pointer is cleared so that the client does not free a stale one; the three codes written
    // above stay.
    if (!block) {
        ptype->pbFormat = nullptr;
        return E_FAIL;
    }
    std::memcpy(block, local.pbFormat, local.cbFormat);
    ptype->pbFormat = block;
    ptype->cbFormat = local.cbFormat;
    return S_OK;
}

HRESULT VTLFileObj::SetSegType(VTL_MediaFormat Type) {
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngMediaSeg> seg;
    if (FAILED(QueryEngine(Result(), seg))) return E_FAIL;
    // All three codes are checked before anything is built, so an unknown one never reaches the
    // engine.
    if (!IsMajorType(Type.majortype) || !IsSubType(Type.subtype) || !IsFormatType(Type.formattype))
        return E_FAIL;
    MediaFormat local;
    local.SetType(Type.majortype);
    local.SetSubtype(Type.subtype);
    local.SetFormatType(Type.formattype);
    // A nonzero size needs a block behind it. With size 0 the pointer is ignored, whatever it
    // holds.
    if (Type.cbFormat != 0 && (!Type.pbFormat || !local.SetFormat(Type.pbFormat, Type.cbFormat)))
        return E_FAIL;
    HRESULT copied = S_OK;
    // A constructor cannot return an error, so the copy reports through `copied`, which must be
    // checked before the copy is handed to the engine.
    MediaFormat handed(local, &copied);
    if (FAILED(copied)) return E_FAIL;
    return FAILED(seg->SetSegType(std::move(handed))) ? E_FAIL : S_OK;
}

// The client gets a copy of the sample in a buffer made here, never the engine's own buffer. pData
// is written only after the last step that can fail, so an error leaves it as it was.
HRESULT VTLFileObj::GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* pData) {
    if (!pData) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngMediaSeg> seg;
    if (FAILED(QueryEngine(Result(), seg))) return E_FAIL;
    // Zeroed so that pBuffer is null if the engine stores nothing; the reference taken below is
    // then simply empty.
    VTL_MEDIA_OUTPUT_DATA_BUFFER local{};
    const HRESULT got = seg->GetSegData(&local);
    // The engine buffer is released on every path from here on.
    EngRef<IVTLMediaBuf> engineBuf(local.pBuffer);
    // Tested only after engineBuf took the pointer, so a buffer that came with a failure code is
    // released too.
    if (FAILED(got) || !engineBuf) return E_FAIL;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    if (FAILED(engineBuf->GetBufferAndLength(&bytes, &length)) || length == 0 || !bytes) return E_FAIL;
    VTLMediaBuf* out = nullptr;
    if (FAILED(CreateVTLMediaBuf(length, 1, &out))) return E_FAIL;
    BYTE* dst = nullptr;
    DWORD room = 0;
    if (FAILED(out->GetBufferAndLength(&dst, &room)) || !dst) {
        // The new buffer is not yet in the client's hands, so its reference has to be dropped
        // here.
        static_cast<IVTLMediaBuf*>(out)->Release();
        return E_FAIL;
    }
    std::memcpy(dst, bytes, length);
    out->SetLength(length);
    // The creation reference passes to the client, who must release it.
    pData->pBuffer = out;
    pData->dwStatus = local.dwStatus;
    pData->rtTimestamp = local.rtTimestamp;
    pData->rtTimelength = local.rtTimelength;
    return S_OK;
}

// Separates two refusals: E_FAIL when the result has no segment interface, E_NOTIMPL when it has
// one. The data is not looked at.
HRESULT VTLFileObj::SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER) {
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngMediaSeg> seg;
    if (FAILED(QueryEngine(Result(), seg))) return E_FAIL;
    return E_NOTIMPL;
}

HRESULT VTLFileObj::SetSegTS(LONGLONG rtTimestamp, LONGLONG rtTimelength) {
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngMediaSeg> seg;
    if (FAILED(QueryEngine(Result(), seg))) return E_FAIL;
    // The engine's own HRESULT goes back unchanged here, where the other segment calls reduce
    // failures to E_FAIL.
    return seg->SetSegTS(rtTimestamp, rtTimelength);
}

// VTLAdoObj

IUnknown* VTLAdoObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLAdo)) return static_cast<IVTLAdo*>(this);
    return VTLFileObj::FindInterface(iid);
}

// The base step takes the same lock again on this thread, so the lock must be re-entrant.
// AttachFormat calls the base by its qualified name; a virtual call would come straight back here.
HRESULT VTLAdoObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLFileObj>(this, result, ado_);
}

HRESULT VTLAdoObj::GetAdoType(VTL_AdoType* Type, UINT Prgm, UINT index) {
    if (!Type) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!ado_) return E_FAIL;
    VTL_AdoType eng = static_cast<VTL_AdoType>(kNoCode);
    ado_->GetAdoType(&eng, Prgm, index);
    return AdoTypeToPublic(eng, Type) ? S_OK : E_FAIL;
}

// Answers before looking at the pointer, so even a null one gives E_NOTIMPL and not E_POINTER.
HRESULT VTLAdoObj::GetAdoInfo(VTL_AdoInfo*, UINT, UINT) { return E_NOTIMPL; }

// VTLVdoObj

IUnknown* VTLVdoObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLVdo)) return static_cast<IVTLVdo*>(this);
    if (IsEqualIID(iid, IID_IVTLVdoContainer)) return static_cast<IVTLVdoContainer*>(this);
    return VTLFileObj::FindInterface(iid);
}

HRESULT VTLVdoObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLFileObj>(this, result, vdo_);
}

HRESULT VTLVdoObj::GetVdoType(VTL_VdoType* Type, UINT Prgm) {
    if (!Type) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!vdo_) return E_FAIL;
    DWORD eng = kNoDword;
    // Both the call and the mapping must succeed, whereas GetAdoType goes by the stored code
    // alone.
    if (FAILED(vdo_->GetVdoType(&eng, Prgm))) return E_FAIL;
    return VdoTypeToPublic(eng, Type) ? S_OK : E_FAIL;
}

HRESULT VTLVdoObj::GetVdoInfo(VTL_VdoInfo* Info, UINT Prgm) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!vdo_) return E_FAIL;
    VTL_VdoInfo rec{};
    if (FAILED(vdo_->GetVdoInfo(&rec, Prgm))) return E_FAIL;
    Info->Width = rec.Width;
    Info->Height = rec.Height;
    Info->AvgTimePerFrame = rec.AvgTimePerFrame;
    return S_OK;
}

// The container interface is queried on each call and not kept at attach time, so a result without
// it still attaches and only this call fails.
HRESULT VTLVdoObj::GetContainerKind(DWORD* kind) {
    if (!kind) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngVdoContainer> container;
    if (FAILED(QueryEngine(Result(), container))) return E_FAIL;
    DWORD eng = kNoDword;
    if (FAILED(container->GetContainerKind(&eng))) return E_FAIL;
    return ContainerKindToPublic(eng, kind) ? S_OK : E_FAIL;
}

// VTLImgObj

IUnknown* VTLImgObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLIMG)) return static_cast<IVTLIMG*>(this);
    return VTLFileObj::FindInterface(iid);
}

HRESULT VTLImgObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLFileObj>(this, result, img_);
}

HRESULT VTLImgObj::GetImgType(VTL_ImgType* Type) {
    if (!Type) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!img_) return E_FAIL;
    VTL_ImgType eng = static_cast<VTL_ImgType>(kNoCode);
    img_->GetImgType(&eng);
    return ImgTypeToPublic(eng, Type) ? S_OK : E_FAIL;
}

HRESULT VTLImgObj::GetImgInfo(VTL_ImgInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!img_) return E_FAIL;
    ImgInfoRecord rec;
    if (FAILED(img_->GetImgInfo(&rec))) return E_FAIL;
    Info->dwWidth = rec.dwWidth;
    Info->dwHeight = rec.dwHeight;
    Info->dwBitCount = rec.dwBitCount;
    return S_OK;
}

// VTLDISCObj and VTLCDObj

IUnknown* VTLDISCObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLDISCObj)) return static_cast<IVTLDISCObj*>(this);
    return VTLMediaObj::FindInterface(iid);
}

// The base here is VTLMediaObj, so a disc result does not need IEngFileObj to attach.
HRESULT VTLDISCObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLMediaObj>(this, result, disc_);
}

HRESULT VTLDISCObj::GetDiscType(VTL_DISCType* Type) {
    if (!Type) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!disc_) return E_FAIL;
    VTL_DISCType eng = static_cast<VTL_DISCType>(kNoCode);
    disc_->GetDiscType(&eng);
    return DiscTypeToPublic(eng, Type) ? S_OK : E_FAIL;
}

HRESULT VTLDISCObj::GetDiscInfo(VTL_DiscInfo*) { return E_NOTIMPL; }

IUnknown* VTLCDObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLCDObj)) return static_cast<IVTLCDObj*>(this);
    return VTLDISCObj::FindInterface(iid);
}

// Three steps deep: VTLMediaObj, then VTLDISCObj, then the CD interface. A result that is a disc
// but not a CD fails at the last one.
HRESULT VTLCDObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLDISCObj>(this, result, cd_);
}

HRESULT VTLCDObj::GetCDType(VTL_CDType* Type) {
    if (!Type) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!cd_) return E_FAIL;
    VTL_CDType eng = static_cast<VTL_CDType>(kNoCode);
    cd_->GetCDType(&eng);
    return CDTypeToPublic(eng, Type) ? S_OK : E_FAIL;
}

HRESULT VTLCDObj::GetCDInfo(VTL_CDInfo*) { return E_NOTIMPL; }
