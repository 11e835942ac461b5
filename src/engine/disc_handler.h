// The disc handler: for a drive location ("D:") it asks the optical drive
// code which kind of disc the drive holds and creates the result of that
// kind, unparsed; the engine agent then sets its source location and
// command.
//
//   kind 2  audio CD                    ACDDiscObj       (acd_disc_obj.h)
//   kind 1  video CD, super video CD    VCDDiscObj
//   kind 0  DVD-Video                   DVDVideoDiscObj
//   kind 11 DVD-Audio                   DVDAudioDiscObj
//
// Every other kind (data CD, DVD-VR, HD DVD and Blu-ray layouts,
// unfinalized discs, no disc, no such drive) is refused with E_FAIL. Only
// the audio-CD result has a public wrapper; the other three answer no id of
// the public agent's selection, so they never reach a client.
#pragma once

#include "engine/media_handler.h"
#include "engine/disc_obj.h"

class DiscHandler : public MediaHandler {
public:
    explicit DiscHandler(IUnknown* outer = nullptr);

    HRESULT Handle(IEngMediaObj* request, IEngMediaObj** result) override;

    // The result of a disc kind with one reference for the caller; E_FAIL
    // for a kind without a result class, E_OUTOFMEMORY when it cannot be
    // had.
    static HRESULT CreateDiscResult(int kind, IEngMediaObj** result);

protected:
    ~DiscHandler() override = default;
};

// Video CD: CD type VTL_CD_VCD; the video-CD type is asked of the drive.
class VCDDiscObj final : public EngInterfaces<CDDiscObj, IEngVCDObj> {
public:
    explicit VCDDiscObj(IUnknown* outer = nullptr);

    // Kind 1 gives 1, any other kind 0; stored and written out.
    HRESULT GetVCDType(DWORD* type) override;
    HRESULT SetVCDType(DWORD type) override;
    HRESULT GetVCDInfo(DiscSubtypeInfo* info) override;
    HRESULT SetVCDInfo(DiscSubtypeInfo info) override;

private:
    ~VCDDiscObj() override = default;

    DWORD vcdType_ = 0;
};

// DVD-Video: DVD type 1 until GetDVDType asks the drive. Its own interface
// has nothing to tell.
class DVDVideoDiscObj final : public EngInterfaces<DVDDiscObj, IEngDVDVideoObj> {
public:
    explicit DVDVideoDiscObj(IUnknown* outer = nullptr);

    HRESULT GetDVDVideoType(DWORD* type) override;
    HRESULT SetDVDVideoType(DWORD type) override;
    HRESULT GetDVDVideoInfo(DiscSubtypeInfo* info) override;
    HRESULT SetDVDVideoInfo(DiscSubtypeInfo info) override;

private:
    ~DVDVideoDiscObj() override = default;
};

// DVD-Audio: DVD type 2 until GetDVDType asks the drive.
class DVDAudioDiscObj final : public EngInterfaces<DVDDiscObj, IEngDVDAudioObj> {
public:
    explicit DVDAudioDiscObj(IUnknown* outer = nullptr);

    HRESULT GetDVDAudioType(DWORD* type) override;
    HRESULT SetDVDAudioType(DWORD type) override;
    HRESULT GetDVDAudioInfo(DiscSubtypeInfo* info) override;
    HRESULT SetDVDAudioInfo(DiscSubtypeInfo info) override;

private:
    ~DVDAudioDiscObj() override = default;
};
