/*
 * Answers a request for a drive location with a result object chosen by the disc in the drive.
 * Handle reads the location, asks a temporary drive object for the disc kind and passes that
 * number to CreateDiscResult, which picks the class. The three result classes implemented here
 * store their CD or DVD type at construction; of their own operations, only GetVCDType delivers a
 * value.
 */
#include "engine/disc_handler.h"

#include <memory>
#include <new>

#include "engine/acd_disc_obj.h"
#include "engine/media_cmd.h"

DiscHandler::DiscHandler(IUnknown* outer) : MediaHandler(outer) {}

HRESULT DiscHandler::CreateDiscResult(int kind, IEngMediaObj** result) {
    switch (kind) {
        case kDiscAudioCd:
            return CreateEngObject<ACDDiscObj>(result);
        case kDiscVideoCd:
            return CreateEngObject<VCDDiscObj>(result);
        case kDiscDvdVideo:
            return CreateEngObject<DVDVideoDiscObj>(result);
        case kDiscDvdAudio:
            return CreateEngObject<DVDAudioDiscObj>(result);
        default:
            return E_FAIL;
    }
}

HRESULT DiscHandler::Handle(IEngMediaObj* request, IEngMediaObj** result) {
    if (const HRESULT hr = ReadOnlyRequest(request, result, nullptr); FAILED(hr)) return hr;
    EngineString location;
    if (FAILED(request->GetSrcLoc(location))) return E_FAIL;

    // Declared outside the block so it survives the temporary drive object, which is gone before
    // the result, with a drive object of its own, is built.
    int kind;
    {
        // A drive object of its own for this one question.
        std::unique_ptr<OpticalDrive> drive(new (std::nothrow) OpticalDrive(nullptr));
        // The nothrow form gives null when memory runs out, which becomes E_FAIL here instead of
        // an exception.
        if (!drive) return E_FAIL;
        kind = drive->GetDiscKind(location.c_str(), 0);
    }
    IEngMediaObj* made = nullptr;
    if (FAILED(CreateDiscResult(kind, &made)) || !made) return E_FAIL;
    *result = made;
    return S_OK;
}

// VCDDiscObj

VCDDiscObj::VCDDiscObj(IUnknown* outer) : EngInterfaces(outer) { StoreCDType(VTL_CD_VCD); }

HRESULT VCDDiscObj::GetVCDType(DWORD* type) {
    if (!type) return E_POINTER;
    // Asked again at every call, so a result created for a video CD gives 0 once the drive reports
    // another kind.
    vcdType_ = AskDiscKind() == kDiscVideoCd ? 1 : 0;
    *type = vcdType_;
    return S_OK;
}

HRESULT VCDDiscObj::SetVCDType(DWORD) { return E_NOTIMPL; }
// A null pointer is reported as E_POINTER ahead of the general E_NOTIMPL.
HRESULT VCDDiscObj::GetVCDInfo(DiscSubtypeInfo* info) { return info ? E_NOTIMPL : E_POINTER; }
HRESULT VCDDiscObj::SetVCDInfo(DiscSubtypeInfo) { return E_NOTIMPL; }

// DVDVideoDiscObj

DVDVideoDiscObj::DVDVideoDiscObj(IUnknown* outer) : EngInterfaces(outer) { StoreDVDType(1); }

HRESULT DVDVideoDiscObj::GetDVDVideoType(DWORD* type) { return type ? E_NOTIMPL : E_POINTER; }
HRESULT DVDVideoDiscObj::SetDVDVideoType(DWORD) { return E_NOTIMPL; }
HRESULT DVDVideoDiscObj::GetDVDVideoInfo(DiscSubtypeInfo* info) { return info ? E_NOTIMPL : E_POINTER; }
HRESULT DVDVideoDiscObj::SetDVDVideoInfo(DiscSubtypeInfo) { return E_NOTIMPL; }

// DVDAudioDiscObj

DVDAudioDiscObj::DVDAudioDiscObj(IUnknown* outer) : EngInterfaces(outer) { StoreDVDType(2); }

HRESULT DVDAudioDiscObj::GetDVDAudioType(DWORD* type) { return type ? E_NOTIMPL : E_POINTER; }
HRESULT DVDAudioDiscObj::SetDVDAudioType(DWORD) { return E_NOTIMPL; }
HRESULT DVDAudioDiscObj::GetDVDAudioInfo(DiscSubtypeInfo* info) { return info ? E_NOTIMPL : E_POINTER; }
HRESULT DVDAudioDiscObj::SetDVDAudioInfo(DiscSubtypeInfo) { return E_NOTIMPL; }
