// The interfaces of the type library VTLQROLib, in the library's order, with
// their methods in slot order after QueryInterface, AddRef and Release.
//
// Every interface derives directly from IUnknown; every method returns an
// HRESULT. Output records are passed by pointer and filled by the callee;
// every BSTR written into a record or an out argument belongs to the caller,
// who frees it with SysFreeString. Arguments with a default of 0 are the
// optional program and stream indexes of the library.
#pragma once

#include "vtlqro/vtl_enums.h"
#include "vtlqro/vtl_records.h"
#include "vtlqro/vtlbase.h"

// The library: VTLQROLib 1.0, locale 0x409, "VTLQRO 1.0 Type Library".
inline constexpr GUID LIBID_VTLQROLib = {
    0x81DE6232, 0x0FE8, 0x49F7, {0x87, 0x83, 0x76, 0xDF, 0x6F, 0xE9, 0x24, 0x68}};
// COM identifies a registered type library by its LIBID together with a major and a minor number,
// so these two belong to LIBID_VTLQROLib as one identity. A change to either number names a
// different library version to whoever looks it up.
inline constexpr unsigned short kVTLQROLibMajorVersion = 1;
inline constexpr unsigned short kVTLQROLibMinorVersion = 0;

// Classes. Only VTLMediaObj, VTLMediaCmd and VTLMediaAgent can be created by
// clients; VTLMediaBuf objects arrive inside VTL_MEDIA_OUTPUT_DATA_BUFFER
// from IVTLMediaSeg::GetSegData; VTLMediaSeg has no coclass.
inline constexpr CLSID CLSID_VTLMediaObj = {
    0x56FD88FA, 0xC215, 0x4F6E, {0xA5, 0x98, 0x4F, 0x0E, 0x60, 0xBF, 0x20, 0xA9}};
// The text form used in registration keys follows the fields in order, with the first two bytes of
// Data4 forming the fourth group. This one reads {6B4F0644-4FDB-42BB-B126-44FC0E6A275B}. Data1 to
// Data3 are integers and Data4 is single bytes, so only the first three depend on byte order when
// the 16 bytes are stored raw.
inline constexpr CLSID CLSID_VTLMediaCmd = {
    0x6B4F0644, 0x4FDB, 0x42BB, {0xB1, 0x26, 0x44, 0xFC, 0x0E, 0x6A, 0x27, 0x5B}};
inline constexpr CLSID CLSID_VTLMediaAgent = {
    0xFFB480BD, 0xA428, 0x4C46, {0xB3, 0xD9, 0x13, 0xDF, 0x19, 0xD4, 0x56, 0x6A}};
inline constexpr CLSID CLSID_VTLMediaBuf = {
    0x63EDADBA, 0x934B, 0x4233, {0xAC, 0xAD, 0xA0, 0xE6, 0xDA, 0xDC, 0xDD, 0x88}};
inline constexpr CLSID CLSID_VTLMediaSeg = {
    0xEB806484, 0x06B2, 0x41E8, {0xBB, 0x56, 0x22, 0x4A, 0x0D, 0xE3, 0xF7, 0xDA}};

// An IID stands for one exact vtable layout. Client and module are built separately and agree only
// through these 16 bytes, compared field by field in IsEqualGUID, so adding, removing or
// reordering a method under an unchanged IID makes an older client call the wrong slot. A changed
// interface needs a new IID, with the old one left as it is.
inline constexpr IID IID_IVTLACDObj = {
    0x048B4C51, 0x21DE, 0x4C7A, {0xB2, 0xFD, 0x35, 0x7A, 0xFE, 0x9B, 0xD6, 0x31}};
inline constexpr IID IID_IVTLCDDB = {
    0xADE8144D, 0x7BA4, 0x48AA, {0xA2, 0xEE, 0x70, 0x7B, 0x8A, 0x62, 0x81, 0x66}};
inline constexpr IID IID_IVTLDISCObj = {
    0xCC57CBD5, 0x6C0C, 0x4490, {0xB7, 0xDE, 0x48, 0x01, 0xF5, 0xE7, 0xD6, 0xE5}};
inline constexpr IID IID_IVTLCDObj = {
    0x292024C1, 0x45B1, 0x4AEF, {0xB9, 0x89, 0x7B, 0x67, 0x9F, 0x79, 0xA5, 0x9C}};
inline constexpr IID IID_IVTLFileObj = {
    0xCB8ACECA, 0x491B, 0x4B59, {0x85, 0x2A, 0xFA, 0xBF, 0xDE, 0x58, 0xB2, 0xE4}};
inline constexpr IID IID_IVTLAdo = {
    0xA1D0A35F, 0x3BD4, 0x47C3, {0x93, 0xEA, 0x52, 0x73, 0xA7, 0x49, 0x80, 0x79}};
inline constexpr IID IID_IVTLMPEGAdo = {
    0x15781723, 0x0946, 0x4642, {0x9B, 0x87, 0x33, 0x5F, 0x75, 0x55, 0xBE, 0x3D}};
inline constexpr IID IID_IVTLID3 = {
    0xD0939EB3, 0x1B4A, 0x4A60, {0xB8, 0xAD, 0x1A, 0xD7, 0xE3, 0x37, 0xE7, 0x4F}};
inline constexpr IID IID_IVTLWMA = {
    0x66C8A16D, 0x5741, 0x4C50, {0xB2, 0x4B, 0x08, 0x16, 0x15, 0xAF, 0xFA, 0x64}};
inline constexpr IID IID_IVTLVdo = {
    0x599C8B72, 0xAB0A, 0x4598, {0x93, 0xF2, 0x35, 0x93, 0x7F, 0x62, 0xA1, 0xFA}};
inline constexpr IID IID_IVTLWMV = {
    0xDE841C8F, 0x7960, 0x446F, {0x99, 0x96, 0x36, 0xC8, 0x66, 0x1F, 0x63, 0x86}};
inline constexpr IID IID_IVTLAVI = {
    0x6004F9D3, 0x0AD7, 0x4F77, {0xBC, 0xE0, 0x4B, 0xBB, 0x64, 0xEE, 0xF4, 0x97}};
inline constexpr IID IID_IVTLIMG = {
    0xE70329B8, 0x0E90, 0x46FD, {0xAA, 0x32, 0xD8, 0x4E, 0x57, 0x02, 0x0D, 0xFF}};
inline constexpr IID IID_IVTLJPEG = {
    0xAC417196, 0xC76B, 0x4030, {0xA3, 0x27, 0xAF, 0x85, 0x6B, 0xE2, 0x6F, 0xCA}};
inline constexpr IID IID_IVTLPNG = {
    0xA72583BB, 0xC627, 0x4062, {0x9E, 0x83, 0x80, 0x07, 0x63, 0x13, 0x54, 0x3B}};
inline constexpr IID IID_IVTLBMP = {
    0x336DEEFC, 0x50C0, 0x4B09, {0xB5, 0x8F, 0xC1, 0x6F, 0x30, 0xBC, 0xCF, 0xA0}};
inline constexpr IID IID_IVTLGIF = {
    0x3D597DB5, 0x08C1, 0x4156, {0x88, 0x23, 0x22, 0xF8, 0x62, 0x5F, 0x52, 0x0A}};
inline constexpr IID IID_IVTLMPEGVdo = {
    0xFD323C41, 0xCD34, 0x4CBD, {0xB8, 0x5B, 0x0A, 0xED, 0xBF, 0x60, 0x6E, 0x80}};
inline constexpr IID IID_IVTLMPEGSystem = {
    0x76ED0CDB, 0x544B, 0x4E1C, {0x97, 0xAE, 0xE7, 0x25, 0x00, 0x4A, 0x95, 0xD3}};
inline constexpr IID IID_IVTLPSSystem = {
    0x37FD10F4, 0x8E53, 0x46B3, {0x9C, 0xA5, 0xBA, 0x73, 0x36, 0x5A, 0x7C, 0x31}};
inline constexpr IID IID_IVTLTSSystem = {
    0x98D9D5F4, 0xDFA5, 0x4FA4, {0x83, 0x77, 0x40, 0x35, 0xF5, 0x5E, 0x4B, 0xA5}};
inline constexpr IID IID_IVTLTSPMTInfo = {
    0x0A421212, 0x2CCB, 0x4687, {0x84, 0x65, 0x12, 0xF7, 0x99, 0xC8, 0x17, 0xC9}};
inline constexpr IID IID_IVTLTSPrgmInfo = {
    0x46605544, 0x81B1, 0x4B5A, {0xA5, 0x52, 0xAA, 0x50, 0x2D, 0x9D, 0x92, 0x21}};
inline constexpr IID IID_IVTLLPCM = {
    0x0651B6C4, 0xBC74, 0x46E2, {0xA4, 0xB7, 0x08, 0x46, 0x4E, 0xAA, 0xA4, 0x76}};
inline constexpr IID IID_IVTLAC3 = {
    0xB5F9C134, 0xC9FA, 0x49CA, {0xAA, 0x68, 0x3F, 0x2B, 0x87, 0x4A, 0x60, 0xBA}};
inline constexpr IID IID_IVTLAAC = {
    0x60FC9CE9, 0xF30A, 0x4260, {0x8F, 0x7B, 0x32, 0x55, 0xC6, 0x5D, 0xBF, 0x04}};
inline constexpr IID IID_IVTLMPEG4 = {
    0x66F01098, 0xF9C3, 0x46DA, {0x87, 0xF7, 0xBB, 0x42, 0xF4, 0x82, 0x86, 0x69}};
inline constexpr IID IID_IVTLM4A = {
    0x71CDCE75, 0xEBCB, 0x4E84, {0x96, 0xE5, 0xFA, 0xD2, 0x27, 0xA8, 0xB2, 0x49}};
inline constexpr IID IID_IVTLH264 = {
    0x025D0180, 0xE786, 0x497B, {0xAC, 0x90, 0xCB, 0x8B, 0x90, 0xFB, 0x6B, 0x38}};
inline constexpr IID IID_IVTLPCX = {
    0xD694FD6A, 0xEED4, 0x46E8, {0x80, 0x28, 0x17, 0x1E, 0xE2, 0x0D, 0xED, 0x90}};
inline constexpr IID IID_IVTLTGA = {
    0x9141A4EF, 0xEF5F, 0x40EF, {0x98, 0x90, 0x88, 0x98, 0xA4, 0x02, 0xA9, 0xF2}};
inline constexpr IID IID_IVTLWAV = {
    0xB287B82B, 0x7006, 0x47FC, {0x94, 0xC5, 0xE1, 0x98, 0x7F, 0x7F, 0xA3, 0x65}};
inline constexpr IID IID_IVTLTIF = {
    0x7D4D9D11, 0xFEE5, 0x459A, {0xA5, 0xCC, 0xCE, 0x08, 0xEA, 0xE6, 0xFE, 0xF9}};
inline constexpr IID IID_IVTLVC1 = {
    0x9D69277D, 0xAF0B, 0x46A1, {0x9B, 0x56, 0x4A, 0xBB, 0x7B, 0x0F, 0xF1, 0xDE}};
inline constexpr IID IID_IVTLMOV = {
    0xF7A18EC5, 0x56DE, 0x4644, {0xB9, 0xB9, 0x51, 0x31, 0xE4, 0x49, 0xDD, 0xB3}};
inline constexpr IID IID_IVTLRM = {
    0x18B1E55F, 0xD4E9, 0x4741, {0x96, 0x7A, 0xBC, 0x46, 0x06, 0xA2, 0xD2, 0x61}};
inline constexpr IID IID_IVTLMediaSeg = {
    0xB3ADE680, 0xE0BA, 0x411F, {0x9F, 0x4B, 0x65, 0xA6, 0x52, 0xE4, 0x70, 0x07}};
inline constexpr IID IID_IVTLMediaBuf = {
    0xF06A8969, 0x398E, 0x4834, {0x96, 0x10, 0x5F, 0x7F, 0x7D, 0x10, 0xF4, 0x2D}};
inline constexpr IID IID_IVTLMediaObj = {
    0xC2E429EF, 0x05C3, 0x4A59, {0xA7, 0x89, 0x41, 0x05, 0xD8, 0x46, 0x05, 0xEE}};
inline constexpr IID IID_IVTLMediaCmd = {
    0x6787B17A, 0x69B0, 0x4F62, {0xA5, 0xC1, 0x5A, 0x4F, 0xBC, 0xAA, 0x81, 0x32}};
inline constexpr IID IID_IVTLMediaCmdParams = {
    0x371BB7B7, 0x984E, 0x46F5, {0x8C, 0x1C, 0xF6, 0xF4, 0xEE, 0x89, 0xC2, 0xE0}};
inline constexpr IID IID_IVTLMediaAgent = {
    0x0DAFC691, 0xD3A6, 0x4309, {0x96, 0xFB, 0x0D, 0x99, 0x4C, 0x47, 0x8C, 0x26}};

// Answered by the video results but not part of the library.
inline constexpr IID IID_IVTLVdoContainer = {
    0xF631F415, 0xE2EF, 0x49A6, {0x86, 0x22, 0xB4, 0xA4, 0x88, 0x6F, 0xD7, 0x52}};

// IVTLMediaObj takes IVTLMediaCmd pointers, and IVTLMediaCmd takes IVTLMediaCmdParams pointers,
// before either type is defined further down. Pointers to an incomplete type are enough for that,
// which lets the definitions stay in the library's order.
struct IVTLMediaCmd;
struct IVTLMediaCmdParams;
struct IVTLMediaObj;

// Slots 0 to 2 hold QueryInterface, AddRef and Release, so GetACDType is slot 3 and GetACDInfo
// slot 4. The interfaces do not derive from one another: a caller holding one moves to another
// with QueryInterface, not with a cast, since an object that implements several has a separate
// vtable pointer for each.
struct IVTLACDObj : IUnknown {
    virtual HRESULT GetACDType(VTL_ACDType* Type) = 0;
    virtual HRESULT GetACDInfo(VTL_ACDInfo* Info) = 0;

protected:
    // Protected and non-virtual, here and in the interfaces below: deleting through an interface
    // pointer does not compile, so an object's life ends through Release. A virtual destructor
    // would add entries to the vtable and break the slot order that clients rely on.
    ~IVTLACDObj() = default;
};

struct IVTLCDDB : IUnknown {
    virtual HRESULT GetState(VTL_CDDB_STATE* pCDDBState) = 0;
    virtual HRESULT GetAlbumInfo(VTL_CDDB_AlbumInfo* pAlbumInfo) = 0;
    virtual HRESULT GetTrackCount(UINT* pTrackCount) = 0;
    // The index has no default, unlike the program and stream indexes of the media getters, so a
    // caller must name the track. It also comes after the output record.
    virtual HRESULT GetTrackInfo(VTL_CDDB_TrackInfo* pTrackInfo, UINT index) = 0;

protected:
    ~IVTLCDDB() = default;
};

struct IVTLDISCObj : IUnknown {
    virtual HRESULT GetDiscType(VTL_DISCType* Type) = 0;
    virtual HRESULT GetDiscInfo(VTL_DiscInfo* Info) = 0;

protected:
    ~IVTLDISCObj() = default;
};

struct IVTLCDObj : IUnknown {
    virtual HRESULT GetCDType(VTL_CDType* Type) = 0;
    virtual HRESULT GetCDInfo(VTL_CDInfo* Info) = 0;

protected:
    ~IVTLCDObj() = default;
};

struct IVTLFileObj : IUnknown {
    virtual HRESULT GetFileType(VTL_FileType* Type) = 0;
    virtual HRESULT GetFileInfo(VTL_FileInfo* Info) = 0;

protected:
    ~IVTLFileObj() = default;
};

struct IVTLAdo : IUnknown {
    // Leaving out both indexes asks for program 0, stream 0. The defaults are filled in by the
    // compiler at the call, from the type of the pointer used; the vtable slot still takes all
    // three arguments. An implementation therefore receives explicit values, and a call through a
    // class that declares other defaults would pass those instead.
    virtual HRESULT GetAdoType(VTL_AdoType* Type, UINT Prgm = 0, UINT index = 0) = 0;
    virtual HRESULT GetAdoInfo(VTL_AdoInfo* Info, UINT Prgm = 0, UINT index = 0) = 0;

protected:
    ~IVTLAdo() = default;
};

struct IVTLMPEGAdo : IUnknown {
    // The same two optional indexes as in IVTLAdo under other parameter names. The names have no
    // effect on the binary interface, but the order does: program first, then stream.
    virtual HRESULT GetMPEGAdoInfo(VTL_MPEGAdoInfo* Info, UINT nPrgm = 0, UINT nIndex = 0) = 0;

protected:
    ~IVTLMPEGAdo() = default;
};

struct IVTLID3 : IUnknown {
    virtual HRESULT GetID3Info(VTL_ID3Info* Info) = 0;
    virtual HRESULT GetID3v2Info(VTL_ID3v2Info* Info) = 0;

protected:
    ~IVTLID3() = default;
};

struct IVTLWMA : IUnknown {
    virtual HRESULT GetWMAInfo(VTL_WMAInfo* Info) = 0;

protected:
    ~IVTLWMA() = default;
};

struct IVTLVdo : IUnknown {
    // Only a program index here, while IVTLMPEGVdo::GetMPEGVdoInfo takes a stream index as well. A
    // second number passed to this method does not compile.
    virtual HRESULT GetVdoType(VTL_VdoType* Type, UINT Prgm = 0) = 0;
    virtual HRESULT GetVdoInfo(VTL_VdoInfo* Info, UINT Prgm = 0) = 0;

protected:
    ~IVTLVdo() = default;
};

struct IVTLWMV : IUnknown {
    virtual HRESULT GetWMVInfo(VTL_WMVInfo* Info) = 0;

protected:
    ~IVTLWMV() = default;
};

struct IVTLAVI : IUnknown {
    // System, video and audio data come through three separate calls, each with its own record and
    // its own HRESULT, so one part can be asked for without the others. None takes an index; a
    // particular audio stream can be named only through an interface that has one, such as
    // IVTLAdo.
    virtual HRESULT GetAVISystemInfo(VTL_AVISystemInfo* Info) = 0;
    virtual HRESULT GetAVIVdoInfo(VTL_AVIVdoInfo* Info) = 0;
    virtual HRESULT GetAVIAdoInfo(VTL_AVIAdoInfo* Info) = 0;

protected:
    ~IVTLAVI() = default;
};

struct IVTLIMG : IUnknown {
    virtual HRESULT GetImgType(VTL_ImgType* Type) = 0;
    virtual HRESULT GetImgInfo(VTL_ImgInfo* Info) = 0;

protected:
    ~IVTLIMG() = default;
};

struct IVTLJPEG : IUnknown {
    virtual HRESULT GetJPEGInfo(VTL_JPEGInfo* Info) = 0;

protected:
    ~IVTLJPEG() = default;
};

struct IVTLPNG : IUnknown {
    virtual HRESULT GetPNGInfo(PNGInfo* Info) = 0;

protected:
    ~IVTLPNG() = default;
};

struct IVTLBMP : IUnknown {
    virtual HRESULT GetBMPInfo(VTL_BMPInfo* Info) = 0;

protected:
    ~IVTLBMP() = default;
};

struct IVTLGIF : IUnknown {
    virtual HRESULT GetGIFInfo(VTL_GIFInfo* Info) = 0;

protected:
    ~IVTLGIF() = default;
};

struct IVTLMPEGVdo : IUnknown {
    // IVTLMPEG4 has a method of the same name without the indexes. The two signatures differ, so a
    // class that implements both interfaces must override each one separately.
    virtual HRESULT GetMPEGVdoInfo(VTL_MPEGVdoInfo* Info, UINT nPrgm = 0, UINT nIndex = 0) = 0;

protected:
    ~IVTLMPEGVdo() = default;
};

struct IVTLMPEGSystem : IUnknown {
    virtual HRESULT GetMPEGSystemType(VTL_MPEGSystemType* Type) = 0;

protected:
    ~IVTLMPEGSystem() = default;
};

struct IVTLPSSystem : IUnknown {
    virtual HRESULT GetPSSystemInfo(VTL_PSSystemInfo* Info) = 0;

protected:
    ~IVTLPSSystem() = default;
};

struct IVTLTSSystem : IUnknown {
    virtual HRESULT GetTSSystemInfo(VTL_TSSystemInfo* Info) = 0;

protected:
    ~IVTLTSSystem() = default;
};

// The two indexes come before the output, unlike every other getter.
struct IVTLTSPMTInfo : IUnknown {
    // Both indexes are DWORDs, so the compiler does not notice if program and stream are swapped.
    // They have no defaults and cannot have any while the output record, which needs an argument,
    // follows them.
    virtual HRESULT GetTSPMTInfo(DWORD nPrgm, DWORD nStream, VTL_TSPMTInfo* Info) = 0;

protected:
    ~IVTLTSPMTInfo() = default;
};

struct IVTLTSPrgmInfo : IUnknown {
    // The program index precedes the output here too. Code copied from IVTLVdo, where the record
    // comes first, fails to compile rather than passing the wrong values.
    virtual HRESULT GetTSPrgmInfo(DWORD nPrgm, VTL_TSPrgmInfo* Info) = 0;

protected:
    ~IVTLTSPrgmInfo() = default;
};

struct IVTLLPCM : IUnknown {
    virtual HRESULT GetLPCMInfo(VTL_LPCMInfo* Info, UINT nPrgm = 0, UINT nIndex = 0) = 0;

protected:
    ~IVTLLPCM() = default;
};

struct IVTLAC3 : IUnknown {
    virtual HRESULT GetAC3Info(VTL_AC3Info* Info, UINT nPrgm = 0, UINT nIndex = 0) = 0;

protected:
    ~IVTLAC3() = default;
};

struct IVTLAAC : IUnknown {
    virtual HRESULT GetAACInfo(VTL_AACInfo* Info, UINT nPrgm = 0, UINT nIndex = 0) = 0;

protected:
    ~IVTLAAC() = default;
};

// This interface overlaps IVTLMPEGVdo and IVTLAAC in method names, but not in slots.
// GetMPEGVdoInfo is slot 4 here and slot 3 in IVTLMPEGVdo; GetAACInfo is slot 5 here and slot 3 in
// IVTLAAC.
struct IVTLMPEG4 : IUnknown {
    virtual HRESULT GetMPEGSystemInfo(VTL_MPEGSystemInfo* Info) = 0;
    virtual HRESULT GetMPEGVdoInfo(VTL_MPEGVdoInfo* Info) = 0;
    // The signature equals that of IVTLAAC::GetAACInfo, so in a class that derives from both
    // interfaces a single override serves both vtables. Changing the parameters of one alone would
    // split them into two methods to implement.
    virtual HRESULT GetAACInfo(VTL_AACInfo* Info, UINT nPrgm = 0, UINT nIndex = 0) = 0;

protected:
    ~IVTLMPEG4() = default;
};

struct IVTLM4A : IUnknown {
    virtual HRESULT GetM4AInfo(VTL_M4AInfo* Info) = 0;

protected:
    ~IVTLM4A() = default;
};

// Fills the same record type as IVTLMPEG4::GetMPEGVdoInfo.
struct IVTLH264 : IUnknown {
    virtual HRESULT GetH264Info(VTL_MPEGVdoInfo* Info) = 0;

protected:
    ~IVTLH264() = default;
};

struct IVTLPCX : IUnknown {
    virtual HRESULT GetPCXInfo(PCXInfo* Info) = 0;

protected:
    ~IVTLPCX() = default;
};

struct IVTLTGA : IUnknown {
    virtual HRESULT GetTGAInfo(TGAInfo* Info) = 0;

protected:
    ~IVTLTGA() = default;
};

struct IVTLWAV : IUnknown {
    virtual HRESULT GetWAVInfo(VTL_WAVInfo* Info, UINT nPrgm = 0, UINT nIndex = 0) = 0;

protected:
    ~IVTLWAV() = default;
};

struct IVTLTIF : IUnknown {
    virtual HRESULT GetTIFInfo(VTL_TIFInfo* Info) = 0;

protected:
    ~IVTLTIF() = default;
};

struct IVTLVC1 : IUnknown {
    virtual HRESULT GetVC1Info(VTL_VC1Info* Info) = 0;

protected:
    ~IVTLVC1() = default;
};

struct IVTLMOV : IUnknown {
    virtual HRESULT GetMOVInfo(VTL_MOVInfo* Info) = 0;

protected:
    ~IVTLMOV() = default;
};

struct IVTLRM : IUnknown {
    virtual HRESULT GetRMInfo(VTL_RMInfo* Info) = 0;

protected:
    ~IVTLRM() = default;
};

// Picture and frame output. The format block that GetSegType writes into
// *ptype comes from the task allocator: free it with CoTaskMemFree. The
// buffer in a VTL_MEDIA_OUTPUT_DATA_BUFFER from GetSegData carries one
// reference for the caller.
struct IVTLMediaSeg : IUnknown {
    // The index defaults to 0, and ptype is an output in spite of its name. Since the format block
    // is allocated for the caller, reusing the same record for a second call without freeing the
    // first block loses it.
    virtual HRESULT GetSegType(VTL_MediaFormat* ptype, UINT index = 0) = 0;
    // The record is passed by value, unlike in GetSegType. A plain copy of the record duplicates
    // the pointer to the format block, not the block, so the block still has to be freed exactly
    // once.
    virtual HRESULT SetSegType(VTL_MediaFormat Type) = 0;
    virtual HRESULT GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* pData) = 0;
    // Also by value, so the callee works on its own copy of the record and cannot report anything
    // back through it. The HRESULT is the only answer.
    virtual HRESULT SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER Data) = 0;
    virtual HRESULT SetSegTS(LONGLONG rtTimestamp, LONGLONG rtTimelength) = 0;

protected:
    ~IVTLMediaSeg() = default;
};

// The same three methods in the same order as IMediaBuffer of DirectX Media Objects, where the
// maximum length is the capacity and the length set or returned is the number of valid bytes. The
// IID is this library's own, so a client must ask for IID_IVTLMediaBuf.
struct IVTLMediaBuf : IUnknown {
    virtual HRESULT SetLength(DWORD cbLength) = 0;
    virtual HRESULT GetMaxLength(DWORD* pcbMaxLength) = 0;
    virtual HRESULT GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) = 0;

protected:
    ~IVTLMediaBuf() = default;
};

// The request that IVTLMediaAgent::Handle takes: a type, a source and a destination, an option
// string for each, and the command object. Each property is a setter and getter pair, which puts
// SetMediaCmd at slot 13 and GetMediaCmd at slot 14.
struct IVTLMediaObj : IUnknown {
    virtual HRESULT SetMediaObjType(VTLMediaType Type) = 0;
    virtual HRESULT GetMediaObjType(VTLMediaType* ptype) = 0;
    // BSTR is only a typedef for OLECHAR*, so an ordinary char16_t buffer compiles here although
    // it lacks the byte count in front of the text that SysStringLen and SysFreeString need. Pass
    // strings made with SysAllocString or one of its variants.
    virtual HRESULT SetMediaObjSrcLoc(BSTR SrcLoc) = 0;
    virtual HRESULT GetMediaObjSrcLoc(BSTR* pMediaObjSrcLoc) = 0;
    virtual HRESULT SetMediaObjDestLoc(BSTR DestLoc) = 0;
    virtual HRESULT GetMediaObjDestLoc(BSTR* pDestLoc) = 0;
    virtual HRESULT SetMediaObjSrcOption(BSTR SrcOption) = 0;
    virtual HRESULT GetMediaObjSrcOption(BSTR* pSrcOption) = 0;
    virtual HRESULT SetMediaObjDestOption(BSTR DestOption) = 0;
    // Declared as an input in the library; an output pointer in use.
    virtual HRESULT GetMediaObjDestOption(BSTR* pDestOption) = 0;
    virtual HRESULT SetMediaCmd(IVTLMediaCmd* pMediaCmd) = 0;
    // By COM's rule for returned interface pointers, the caller owns one reference to the result
    // and gives it back with Release. The same rule covers GetOptionalParams and the output object
    // of Handle.
    virtual HRESULT GetMediaCmd(IVTLMediaCmd** pMediaCmd) = 0;

protected:
    ~IVTLMediaObj() = default;
};

// Holds what to do, as a command and an operation mode, while IVTLMediaObj holds what to do it to.
// The two are joined by IVTLMediaObj::SetMediaCmd, and extra parameters hang off this object in
// turn.
struct IVTLMediaCmd : IUnknown {
    virtual HRESULT GetCmd(VTLCMD* pCommand) = 0;
    virtual HRESULT SetCmd(VTLCMD Command) = 0;
    virtual HRESULT GetOPMode(VTLMediaOPMode* OPMode) = 0;
    virtual HRESULT SetOPMode(VTLMediaOPMode OPMode) = 0;
    virtual HRESULT GetOptionalParams(IVTLMediaCmdParams** ppCmdParams) = 0;
    virtual HRESULT SetOptionalParams(IVTLMediaCmdParams* pCmdParams) = 0;

protected:
    ~IVTLMediaCmd() = default;
};

// A marker for an optional parameters object; no methods of its own.
struct IVTLMediaCmdParams : IUnknown {
protected:
    ~IVTLMediaCmdParams() = default;
};

struct IVTLMediaAgent : IUnknown {
    // The request goes in as one media object and the result comes back as another through
    // ppOutMediaObj. That pointer is typed only as IVTLMediaObj, so the detail getters above are
    // reached from it by QueryInterface.
    virtual HRESULT Handle(IVTLMediaObj* pInIMediaObj, IVTLMediaObj** ppOutMediaObj) = 0;

protected:
    ~IVTLMediaAgent() = default;
};

// GetContainerKind: 0 not determined, 1 MPEG program stream, 2 MPEG
// transport stream, 3 MP4, 4 ASF, 5 RealMedia, 6 AVI, 7 3GP, 8 QuickTime,
// 9 video elementary stream.
struct IVTLVdoContainer : IUnknown {
    // The value 0 is an answer of its own, not a sign of failure, so test the HRESULT before
    // reading the kind.
    virtual HRESULT GetContainerKind(DWORD* kind) = 0;

protected:
    ~IVTLVdoContainer() = default;
};
