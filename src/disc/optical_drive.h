// The optical drive object: the one entry point of the disc subsystem. It
// chooses the process's drive access method, keeps the process-wide drive
// table, sends the drive its commands, reads UDF and ISO 9660 file systems
// over 2048-byte sectors and detects the kind of disc in a drive or folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <vtlqro/vtlbase.h>

#include "base/cpu_info.h"
#include "platform/files.h"

// The kind of disc a detection finds. Callers act on 0, 1, 2 and 11.
enum DiscKind : std::uint8_t {
    kDiscDvdVideo = 0,  // VIDEO_TS on DVD or BD media
    kDiscVideoCd = 1,   // MPEGAV, SEGMENT or SVCD
    kDiscAudioCd = 2,
    kDiscDataCd = 4,
    kDiscDvdVr = 6,               // DVD_RTAV on DVD media
    kDiscDvdVideoOtherMedia = 7,  // VIDEO_TS on a medium that is not DVD or BD
    kDiscDvdVideoFolder = 8,
    kDiscDvdVrFolder = 9,
    kDiscVideoCdFolder = 10,
    kDiscDvdAudio = 11,  // only when "DVDAUDIO" is set
    kDiscBdav = 12,
    kDiscHdDvd = 13,
    kDiscBdmv = 14,
    kDiscHdDvdAdvanced = 15,  // ADV_OBJ
    kDiscBdavFolder = 16,
    kDiscBdmvFolder = 17,
    kDiscHdDvdFolder = 18,
    kDiscAdvObjFolder = 19,
    kDiscUnfinalizedDvdVideo = 32,
    kDiscUnfinalizedDvdPlusR = 33,
    kDiscUndetermined = 252,  // between detection steps
    kDiscOtherCd = 254,
    kDiscNone = 255,
};

enum AccessMethod : std::uint32_t {
    kAccessAspi = 0,
    kAccessPassThrough = 1,
    kAccessStorageControls = 2,
};

#pragma pack(push, 1)
struct DriveEntry {
    std::uint8_t letter;  // capital letter, 0 for an empty entry
    std::uint8_t hostAdapter;
    std::uint8_t target;
    std::uint32_t dvdCapable;
    std::uint32_t bdCapable;
    std::uint32_t hdDvdCapable;
    std::uint8_t driveType;  // GetDriveTypeA code
    std::uint8_t cachedKind;
    std::uint32_t secondUnit;
};
#pragma pack(pop)
static_assert(sizeof(DriveEntry) == 21);

// One entry per letter 'A' + index.
using DriveTable = DriveEntry[26];

// The process-wide re-entrant lock of the drive table: the owner's thread
// id, 0 when free.
class DriveTableLockGuard {
public:
    DriveTableLockGuard();
    ~DriveTableLockGuard();
    DriveTableLockGuard(const DriveTableLockGuard&) = delete;
    DriveTableLockGuard& operator=(const DriveTableLockGuard&) = delete;

private:
    DWORD previous_ = 0;
    bool held_ = false;
};
// The lock word's current owner (0 = free); for tests.
DWORD DriveTableLockOwner();

// An owned heap block with its size and a cursor (the block's start).
class SizedBuffer {
public:
    SizedBuffer() = default;
    ~SizedBuffer();
    SizedBuffer(const SizedBuffer&) = delete;
    SizedBuffer& operator=(const SizedBuffer&) = delete;
    // Same size keeps the block; any other size makes a new one (size 0
    // when that fails). Returns whether the block has the size asked for.
    bool Resize(std::size_t bytes);
    bool ResizeWords(std::size_t words) { return Resize(words * 4); }
    std::uint8_t* Data() { return data_; }
    const std::uint8_t* Data() const { return data_; }
    std::uint32_t* Words() { return reinterpret_cast<std::uint32_t*>(data_); }
    std::size_t Size() const { return size_; }
    std::uint8_t* cursor = nullptr;

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

struct TrackEntry {
    std::uint32_t packetWritten;
    std::uint32_t trackNumber;
    std::uint32_t sessionNumber;
    std::uint32_t startLba;
    std::uint32_t nextWritable;
    std::uint32_t freeBlocks;
    std::uint32_t fixedPacketSize;
    std::uint32_t trackSize;
    std::uint32_t lastRecorded;
};
static_assert(sizeof(TrackEntry) == 36);
inline constexpr std::uint32_t kTrackTableRoom = 99;

// A UDF long allocation descriptor (ECMA-167 long_ad).
#pragma pack(push, 1)
struct LongAd {
    std::uint32_t length;
    std::uint32_t location;
    std::uint16_t partition;
    std::uint8_t implementationUse[6];
};
#pragma pack(pop)
static_assert(sizeof(LongAd) == 16);
bool operator==(const LongAd& a, const LongAd& b);

struct ShortAd {
    std::uint32_t length;
    std::uint32_t position;
};

struct MetadataMap {
    std::vector<ShortAd> extents;  // the metadata file's allocation descriptors
    std::uint32_t arrayBytes = 0;
    std::uint32_t allocationUnit = 0;
    std::uint64_t fileSize = 0;
    std::uint32_t fileLocation = 0xFFFFFFFFu;
    std::uint32_t mirrorLocation = 0xFFFFFFFFu;
};

struct VatTable {
    std::vector<std::uint8_t> header;  // the VAT data's first bytes (at most 2048)
    std::uint16_t headerLength = 0;
    std::uint16_t implementationUseLength = 0;
    std::vector<std::uint8_t> implementationUse;
    std::vector<std::uint32_t> entries;
};

struct VatFile {
    std::uint8_t entry[2048] = {};  // the sector holding the VAT's file entry
    std::vector<std::uint8_t> extendedAttributes;
    std::vector<std::uint8_t> descriptors;  // holds the embedded VAT data
    std::uint32_t descriptorLength = 0;     // of the copied entry; 0 = no VAT
    VatTable table;
    bool Active() const { return descriptorLength != 0; }
    void ClearEntry();
};

struct DiscDirNode {
    LongAd icb{};
    std::unique_ptr<DiscDirNode> firstChild;
    std::unique_ptr<DiscDirNode> nextSibling;
    std::vector<std::uint8_t> data;  // the directory's file identifier descriptors
    bool hasData = false;
    std::vector<std::uint8_t> name;  // the component it was found under; empty for the root
    ~DiscDirNode();
};

struct ExtentCache {
    HANDLE mapping = nullptr;
    std::uint64_t size = 0;
    DWORD granularity = 65536;
    ~ExtentCache();
};

class OpticalDrive {
public:
    // driveCount, when given, receives the number of drives the process
    // enumerated. The new object has the default drive selected.
    explicit OpticalDrive(DWORD* driveCount = nullptr);
    ~OpticalDrive();
    OpticalDrive(const OpticalDrive&) = delete;
    OpticalDrive& operator=(const OpticalDrive&) = delete;

    // The DiscKind for "X:" (any case) or a folder path; force 1 detects a
    // CD-ROM drive again instead of answering the kind found before.
    int GetDiscKind(const char* location, DWORD force);

    // Drive table and selection.
    void InitAccess();
    char SelectDrive(char letter);
    char ChooseDefaultDrive();
    void ResetReaderState();
    DWORD EnumerateDeviceDrives();
    void AddOtherDrives();

    // Commands and sector reads.
    DWORD ReadSectors10(DWORD lba, void* destination, DWORD count);
    int ReadSectors(DWORD lba, void* destination, DWORD count);
    int RawRead(DWORD lba, void* destination, DWORD count);
    int TestUnitReady(char letter);
    int ReadToc(char letter, void* destination, int format);

    // Drive and medium queries.
    int ReadDiscInformation(DWORD size, void* buffer);
    int ReadTrackInformation(DWORD track, DWORD size, void* buffer);
    int GetConfiguration(DWORD feature, DWORD size, void* buffer);
    int ModeSense10(DWORD page, DWORD size, void* buffer);
    int ReadCapacity(DWORD* lastLba);
    int ReadDiscStructure(DWORD format, void* buffer, DWORD size, DWORD mediaType, DWORD layer);
    int StartStopUnit(BYTE control, BYTE layer);
    int IsDvdDrive(BYTE hostAdapter, BYTE target);
    int IsDvdMedia();
    int GetDriveCapabilities(DWORD* mask);
    int GetMediaProfile(DWORD* value);
    // room: entries the array holds (99 in every caller).
    int ReadTrackTable(DWORD* count, TrackEntry* entries, DWORD* firstTrackLastSession,
                       DWORD room = kTrackTableRoom);
    // layerTypes receives a new[] array that the caller deletes.
    int QueryFormatLayers(char letter, DWORD* count, DWORD* onlineLayer, DWORD* defaultLayer,
                          std::uint16_t** layerTypes);

    // Detection.
    int DetectDisc(char letter);
    static int DetectDiscFolder(const char* folder);
    static int DetectNonOpticalDrive(char letter);
    int ProbeAudioSector();
    // For a file: its LBA and length; for a folder both are 0xFFFFFFFF.
    int FindFile(const char* path, DWORD* lba, DWORD* length);

    // UDF volume recognition.
    int RecogniseUdfVolume(DWORD* partitionStart, LongAd* rootIcb);
    int LoadSparingTable(DWORD location, DWORD length, DWORD partitionStart);
    static int ParseVatTable(VatTable* table, const std::uint8_t* data, std::size_t length);
    static void ClearVatTable(VatTable* table);

    // ISO 9660 and Joliet (type 1 primary, 2 supplementary descriptor).
    int FindIsoFile(const char* path, DWORD* lba, DWORD* length, int descriptorType);

    // DVD-VR files and unfinalized recordings.
    int FindVrFile(const char* path, DWORD* lba, DWORD* length, void* extents, DWORD* extentCapacity);
    int FindTempVmgi(char letter);
    int FindRsatBlock(char letter, void* buffer);

    // Metadata extent cache.
    void BuildExtentCache();
    int ReadExtentCache(DWORD block, void* destination, DWORD length);

    // UDF lookup.
    int FindUdfFile(const char* path, DWORD* lba, DWORD* length);
    int WalkUdfPath(const char* path, DWORD partitionStart, const LongAd& from, LongAd* found);
    bool LookupUdfEntry(DWORD partitionStart, const char* name, const LongAd& icb, void* out, int* directory,
                        int mode, BYTE* fileType);

    // Address rules of the recognised volume; 0xFFFFFFFF when unmapped.
    DWORD VatLocation(DWORD location, std::uint16_t partition) const;
    DWORD MetadataLocation(DWORD block) const;

    // Fields, in the order of the record they come from.
    HANDLE device = INVALID_HANDLE_VALUE;
    BYTE hostAdapter = 0;
    BYTE target = 0;
    BYTE secondUnit = 0;
    char selectedLetter = 0;
    BYTE selectedKind = kDiscNone;
    DWORD accessMethod = kAccessStorageControls;
    SizedBuffer commandBuffer;
    SizedBuffer transferBuffer;
    HANDLE commandEvent = nullptr;
    HANDLE readEvent = nullptr;
    BlockCopier blockCopier{false};
    SizedBuffer sparingStarts;
    SizedBuffer sparingTargets;
    DWORD sparingCount = 0;
    DWORD partitionStart = 0;
    std::unique_ptr<MetadataMap> metadataMap;
    std::unique_ptr<VatFile> vatFile;
    DWORD anchorLba = 256;
    std::unique_ptr<DiscDirNode> directoryTree;
    DiscDirNode* currentNode = nullptr;
    std::unique_ptr<ExtentCache> extentCache;

    static constexpr DWORD kCommandBufferSize = 4096;
    static constexpr DWORD kTransferBufferSize = 75520;

private:
    friend struct DriveAccess;
    bool OpenDevice();
    void CloseDevice();
    // One SCSI command through the pass-through control in area (at least
    // 96 bytes + data); the data lands at offset 96. Returns whether the
    // call succeeded; status and transferred describe the command.
    bool PassThrough(std::uint8_t* area, const std::uint8_t* cdb, BYTE cdbLength, BYTE senseLength,
                     BYTE dataIn, DWORD dataLength, DWORD timeout, DWORD inSize, DWORD outSize, BYTE* status,
                     DWORD* transferred, BYTE pathId, BYTE targetId);
    bool PassThroughGood(std::uint8_t* area, const std::uint8_t* cdb, BYTE cdbLength, BYTE senseLength,
                         BYTE dataIn, DWORD dataLength, DWORD timeout, DWORD inSize, DWORD outSize,
                         DWORD* transferred);
    // The VAT search of a virtual partition map.
    void FindVat();

    char readerLetter_ = 0;  // drive and medium the file-system state is of
    DWORD readerGeneration_ = 0;
};

// Process-wide state, for the disc handler and tests.
const DriveEntry& DriveTableEntry(char letter);
DWORD CurrentAccessMethod();
DWORD EnumeratedDriveCount();
// Number of drive enumerations this process ran (always 0 or 1).
DWORD DriveEnumerationCount();
