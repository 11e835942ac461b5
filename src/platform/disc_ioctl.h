// Device I/O control codes and records for optical drives ("\\.\X:"
// devices). The records keep the 32-bit layouts the callers compute their
// offsets from: every pointer-sized field of the original is a fixed 32-bit
// (or 64-bit where it was a LARGE_INTEGER union) field here.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vtlqro/vtlbase.h>

inline constexpr DWORD DiscCtlCode(DWORD type, DWORD function, DWORD method, DWORD access) {
    return (type << 16) | (access << 14) | (function << 2) | method;
}

inline constexpr DWORD IOCTL_SCSI_PASS_THROUGH = DiscCtlCode(0x04, 0x401, 0, 3);      // 0x4D004
inline constexpr DWORD IOCTL_SCSI_GET_ADDRESS = DiscCtlCode(0x04, 0x406, 0, 0);       // 0x41018
inline constexpr DWORD IOCTL_CDROM_READ_TOC = DiscCtlCode(0x02, 0x000, 0, 1);         // 0x24000
inline constexpr DWORD IOCTL_CDROM_CHECK_VERIFY = DiscCtlCode(0x02, 0x200, 0, 1);     // 0x24800
inline constexpr DWORD IOCTL_CDROM_RAW_READ = DiscCtlCode(0x02, 0x00F, 2, 1);         // 0x2403E
inline constexpr DWORD IOCTL_DVD_READ_STRUCTURE = DiscCtlCode(0x33, 0x450, 0, 1);     // 0x335140
inline constexpr DWORD IOCTL_DVD_READ_KEY = DiscCtlCode(0x33, 0x401, 0, 1);           // 0x335004
inline constexpr DWORD IOCTL_STORAGE_CHECK_VERIFY = DiscCtlCode(0x2D, 0x200, 0, 1);   // 0x2D4800
inline constexpr DWORD IOCTL_STORAGE_CHECK_VERIFY2 = DiscCtlCode(0x2D, 0x200, 0, 0);  // 0x2D0800

static_assert(IOCTL_SCSI_PASS_THROUGH == 0x4D004u);
static_assert(IOCTL_SCSI_GET_ADDRESS == 0x41018u);
static_assert(IOCTL_CDROM_READ_TOC == 0x24000u);
static_assert(IOCTL_CDROM_CHECK_VERIFY == 0x24800u);
static_assert(IOCTL_CDROM_RAW_READ == 0x2403Eu);
static_assert(IOCTL_STORAGE_CHECK_VERIFY == 0x2D4800u);

// ERROR_MEDIA_CHANGED: the medium was exchanged since the last check.
inline constexpr DWORD ERROR_MEDIA_CHANGED_DISC = 1110;

inline constexpr UCHAR SCSI_IOCTL_DATA_OUT = 0;
inline constexpr UCHAR SCSI_IOCTL_DATA_IN = 1;
inline constexpr UCHAR SCSI_IOCTL_DATA_UNSPECIFIED = 2;

struct SCSI_PASS_THROUGH {
    USHORT Length;
    UCHAR ScsiStatus;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR CdbLength;
    UCHAR SenseInfoLength;
    UCHAR DataIn;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    ULONG DataBufferOffset;  // an offset from the record's start
    ULONG SenseInfoOffset;
    UCHAR Cdb[16];
};
static_assert(sizeof(SCSI_PASS_THROUGH) == 44);
static_assert(offsetof(SCSI_PASS_THROUGH, DataIn) == 8);
static_assert(offsetof(SCSI_PASS_THROUGH, DataTransferLength) == 12);
static_assert(offsetof(SCSI_PASS_THROUGH, DataBufferOffset) == 20);
static_assert(offsetof(SCSI_PASS_THROUGH, Cdb) == 28);

struct SCSI_ADDRESS {
    ULONG Length;
    UCHAR PortNumber;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
};
static_assert(sizeof(SCSI_ADDRESS) == 8);

enum TRACK_MODE_TYPE : ULONG { YellowMode2 = 0, XAForm2 = 1, CDDA = 2 };

struct RAW_READ_INFO {
    LONGLONG DiskOffset;  // LBA x 2048
    ULONG SectorCount;
    ULONG TrackMode;
};
static_assert(sizeof(RAW_READ_INFO) == 16);

inline constexpr DWORD kRawSectorSize = 2352;
inline constexpr int MAXIMUM_NUMBER_TRACKS = 100;

struct TRACK_DATA {
    UCHAR Reserved;
    UCHAR ControlAdr;  // control in the low nibble, ADR in the high one
    UCHAR TrackNumber;
    UCHAR Reserved1;
    UCHAR Address[4];  // 0, minute, second, frame
};
static_assert(sizeof(TRACK_DATA) == 8);

struct CDROM_TOC {
    UCHAR Length[2];  // big-endian, bytes that follow this field
    UCHAR FirstTrack;
    UCHAR LastTrack;
    TRACK_DATA TrackData[MAXIMUM_NUMBER_TRACKS];
};
static_assert(sizeof(CDROM_TOC) == 804);

enum DVD_STRUCTURE_FORMAT : ULONG {
    DvdPhysicalDescriptor = 0,
    DvdCopyrightDescriptor = 1,
    DvdDiskKeyDescriptor = 2,
    DvdBCADescriptor = 3,
    DvdManufacturerDescriptor = 4,
};

struct DVD_READ_STRUCTURE {
    LONGLONG BlockByteOffset;
    ULONG Format;
    ULONG SessionId;
    UCHAR LayerNumber;
};
static_assert(sizeof(DVD_READ_STRUCTURE) == 24);

// The reply of IOCTL_DVD_READ_STRUCTURE: the drive's structure header as
// sent (length big-endian), then the structure data.
struct DVD_DESCRIPTOR_HEADER {
    UCHAR Length[2];
    UCHAR Reserved[2];
};
static_assert(sizeof(DVD_DESCRIPTOR_HEADER) == 4);

enum DVD_KEY_TYPE : ULONG {
    DvdChallengeKey = 1,
    DvdBusKey1 = 2,
    DvdBusKey2 = 3,
    DvdTitleKey = 4,
    DvdAsf = 5,
    DvdSetRpcKey = 6,
    DvdGetRpcKey = 8,
    DvdDiskKey = 0x80,
    DvdInvalidateAGID = 0x3F,
};

struct DVD_COPY_PROTECT_KEY {
    ULONG KeyLength;
    ULONG SessionId;
    ULONG KeyType;
    ULONG KeyFlags;
    LONGLONG Parameters;  // file handle or title offset
    // key data follows
};
static_assert(sizeof(DVD_COPY_PROTECT_KEY) == 24);
static_assert(offsetof(DVD_COPY_PROTECT_KEY, KeyType) == 8);
