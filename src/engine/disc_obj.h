// The disc objects: engine results for a whole disc rather than a file.
//
//   DiscObj       IEngDISCObj   media type disc, disc type 0, a drive object
//     DVDDiscObj  IEngDVDObj    disc type DVD, DVD type asked of the drive
//     CDDiscObj   IEngCDObj     disc type CD, CD type set by the result class
//
// The result classes of the disc handler derive from DVDDiscObj and
// CDDiscObj. A disc object has no file type, file information or media
// segment. Its disc and CD types never change after construction; the DVD
// type is asked of the object's own drive object at every call, for the
// object's source location ("D:" for results of the disc handler).
#pragma once

#include "disc/optical_drive.h"
#include "engine/eng_disc_interfaces.h"
#include "engine/interface_chain.h"
#include "engine/media_obj.h"

class DiscObj : public EngInterfaces<MediaObj, IEngDISCObj> {
public:
    explicit DiscObj(IUnknown* outer = nullptr);

    // IEngDISCObj
    HRESULT GetDiscType(VTL_DISCType* type) override;
    HRESULT SetDiscType(VTL_DISCType type) override;
    HRESULT GetDiscInfo(DiscInfoRecord* info) override;
    HRESULT SetDiscInfo(DiscInfoRecord info) override;

protected:
    ~DiscObj() override = default;

    // The disc kind of the source location, as the drive object answers it
    // (force flag 0: a CD-ROM drive answers the kind found when the process
    // built its drive table, or after a medium change).
    int AskDiscKind();
    void StoreDiscType(VTL_DISCType type) { discType_ = type; }

private:
    VTL_DISCType discType_ = VTL_DISC_UNKNOWN;
    OpticalDrive drive_;
};

class DVDDiscObj : public EngInterfaces<DiscObj, IEngDVDObj> {
public:
    explicit DVDDiscObj(IUnknown* outer = nullptr);

    // IEngDVDObj: kind 0 gives 1 (DVD-Video), kind 11 gives 2 (DVD-Audio),
    // any other kind 0; the value is stored and written out.
    HRESULT GetDVDType(DWORD* type) override;
    HRESULT SetDVDType(DWORD type) override;
    HRESULT GetDVDInfo(DiscSubtypeInfo* info) override;
    HRESULT SetDVDInfo(DiscSubtypeInfo info) override;

protected:
    ~DVDDiscObj() override = default;
    void StoreDVDType(DWORD type) { dvdType_ = type; }

private:
    DWORD dvdType_ = 0;
};

class CDDiscObj : public EngInterfaces<DiscObj, IEngCDObj> {
public:
    explicit CDDiscObj(IUnknown* outer = nullptr);

    // IEngCDObj
    HRESULT GetCDType(VTL_CDType* type) override;
    HRESULT SetCDType(VTL_CDType type) override;
    HRESULT GetCDInfo(VTL_CDInfo* info) override;
    HRESULT SetCDInfo(VTL_CDInfo info) override;

protected:
    ~CDDiscObj() override = default;
    void StoreCDType(VTL_CDType type) { cdType_ = type; }

private:
    VTL_CDType cdType_ = VTL_CD_UNKNOWN;
};
