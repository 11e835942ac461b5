/*
 * Implements the common base of the disc results and its DVD and CD branches. Constructors record
 * the known types through the protected Store functions, because the public setters answer
 * E_NOTIMPL. The disc and CD type getters return what was stored, while the DVD type comes from
 * the drive.
 */
#include "engine/disc_obj.h"

// DiscObj

DiscObj::DiscObj(IUnknown* outer) : EngInterfaces(outer) { StoreType(ENG_MEDIA_DISC); }

int DiscObj::AskDiscKind() { return drive_.GetDiscKind(SrcLoc().c_str(), 0); }

HRESULT DiscObj::GetDiscType(VTL_DISCType* type) {
    if (!type) return E_POINTER;
    *type = discType_;
    return S_OK;
}

HRESULT DiscObj::SetDiscType(VTL_DISCType) { return E_NOTIMPL; }

HRESULT DiscObj::GetDiscInfo(DiscInfoRecord* info) { return info ? E_NOTIMPL : E_POINTER; }

// The record came by value: its text goes with it.
HRESULT DiscObj::SetDiscInfo(DiscInfoRecord) { return E_NOTIMPL; }

// DVDDiscObj

DVDDiscObj::DVDDiscObj(IUnknown* outer) : EngInterfaces(outer) { StoreDiscType(VTL_DISC_DVD); }

HRESULT DVDDiscObj::GetDVDType(DWORD* type) {
    if (!type) return E_POINTER;
    // The answer replaces the type stored at construction: an object built with type 1 changes to
    // 2 if the drive now reports DVD-Audio, and to 0 for an audio CD.
    switch (AskDiscKind()) {
        case kDiscDvdVideo:
            dvdType_ = 1;
            break;
        case kDiscDvdAudio:
            dvdType_ = 2;
            break;
        default:
            dvdType_ = 0;
            break;
    }
    *type = dvdType_;
    return S_OK;
}

HRESULT DVDDiscObj::SetDVDType(DWORD) { return E_NOTIMPL; }

HRESULT DVDDiscObj::GetDVDInfo(DiscSubtypeInfo* info) { return info ? E_NOTIMPL : E_POINTER; }

HRESULT DVDDiscObj::SetDVDInfo(DiscSubtypeInfo) { return E_NOTIMPL; }

// CDDiscObj

CDDiscObj::CDDiscObj(IUnknown* outer) : EngInterfaces(outer) { StoreDiscType(VTL_DISC_CD); }

HRESULT CDDiscObj::GetCDType(VTL_CDType* type) {
    if (!type) return E_POINTER;
    *type = cdType_;
    return S_OK;
}

HRESULT CDDiscObj::SetCDType(VTL_CDType) { return E_NOTIMPL; }

HRESULT CDDiscObj::GetCDInfo(VTL_CDInfo* info) { return info ? E_NOTIMPL : E_POINTER; }

HRESULT CDDiscObj::SetCDInfo(VTL_CDInfo) { return E_NOTIMPL; }
