/*
 * Keeps the process-wide table of drive letters, picks how the process talks to drives, selects
 * one drive per object and answers what kind of disc a location holds. The constructor runs
 * InitAccess, whose first run in the process chooses the access method and fills the table, and
 * then SelectDrive(0), which opens the default drive. GetDiscKind raises a letter's generation
 * when its medium differs from the one recorded; SelectDrive compares that number with the
 * object's own and drops stale file-system state. Objects share one ProcessState, and its lock can
 * be taken again by nested calls on the same thread.
 */
#include "disc/optical_drive.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/settings.h"
#include "disc/disc_bytes.h"
#include "platform/disc_device.h"
#include "platform/disc_file_mapping.h"
#include "platform/disc_ioctl.h"
#include "platform/disc_security.h"
#include "platform/drives.h"
#include "platform/sync.h"
#include "platform/system.h"

namespace {

constexpr UINT kMbIconExclamation = 0x30;

// What the process last knew of the medium in a drive, so that a changed
// medium is detected again.
struct MediumState {
    bool known = false;
    bool ready = false;
    DWORD changeCount = 0;
};

struct ProcessState {
    DWORD method = kAccessStorageControls;
    DriveTable table = {};
    bool initialised = false;
    DWORD driveCount = 0;
    char defaultLetter = 0;
    DWORD enumerations = 0;
    MediumState media[26];
    DWORD generation[26] = {};  // goes up when a letter's medium changed
};

// The state is created on first use and not deleted, so it stays usable while other static objects
// are being destroyed at exit.
ProcessState& State() {
    static auto* state = new ProcessState();
    return *state;
}

volatile LONG gLockWord = 0;

// Accepts capitals only, so callers convert the letter first: 'C' gives 2, while 'c' or a digit
// gives -1.
int LetterIndex(char letter) { return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1; }

// Searches the groups listed in the process token for the built-in Administrators SID. A failed
// call on the way counts as "no".
bool ProcessIsAdministrator() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    // TOKEN_GROUPS holds pointers, hence the alignment. The SIDs it points to lie in this same
    // buffer, so it must outlive the loop below.
    alignas(8) BYTE buffer[1024];
    DWORD length = 0;
    BOOL ok = GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &length);
    CloseHandle(token);
    if (!ok) return false;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins))
        return false;
    bool found = false;
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer);
    for (DWORD i = 0; i < groups->GroupCount && !found; ++i) found = EqualSid(groups->Groups[i].Sid, admins);
    FreeSid(admins);
    return found;
}

// Asks for read and write access first, because Windows wants both for SCSI pass-through requests,
// and falls back to reading alone. The name has no trailing backslash, since that would name the
// root directory instead of the device. The caller closes the handle.
HANDLE OpenDeviceOf(char letter) {
    char name[8];
    std::snprintf(name, sizeof name, "\\\\.\\%c:", letter);
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    return h;
}

// Ready state and medium change count of a drive, from its own handle.
MediumState QueryMedium(char letter) {
    MediumState s;
    s.known = true;
    char name[8];
    std::snprintf(name, sizeof name, "\\\\.\\%c:", letter);
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    // A drive that cannot be opened is reported as known but not ready, so it compares equal to an
    // empty drive.
    if (h == INVALID_HANDLE_VALUE) return s;
    DWORD count = 0, returned = 0;
    s.ready =
        DeviceIoControl(h, IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, &count, sizeof count, &returned, nullptr);
    s.changeCount = s.ready && returned >= sizeof count ? count : 0;
    CloseHandle(h);
    return s;
}

// An unknown side counts as a change, which forces a first detection. Counts matter only between
// two ready states: ready with 3 against ready with 4 differs, but two states that are not ready
// are equal.
bool MediumDiffers(const MediumState& a, const MediumState& b) {
    return !a.known || !b.known || a.ready != b.ready || (a.ready && a.changeCount != b.changeCount);
}

// Kinds accepted when looking for a default drive. Data CDs (4), DVD-Audio (11), unfinalized discs
// (32 and 33) and the codes from 252 up fall through to false.
bool InPlayableSet(int kind) {
    switch (kind) {
        case 0:
        case 1:
        case 2:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---------------------------------------------------------------- lock

DriveTableLockGuard::DriveTableLockGuard() {
    const DWORD id = GetCurrentThreadId();
    if (id == 0) return;
    for (DWORD attempt = 0; attempt < 0xFFFFFFFFu; ++attempt) {
        // A compare-exchange, so that a waiting thread never overwrites the
        // owner's id (a plain exchange would let two threads hold the lock).
        const LONG old = InterlockedCompareExchange(&gLockWord, static_cast<LONG>(id), 0);
        if (old == 0 || static_cast<DWORD>(old) == id) {
            // Keeping the old word makes nesting work. For thread 40, the outer guard swaps 0 for
            // 40 and keeps 0; an inner guard finds 40 and keeps 40. The inner destructor then
            // writes 40 back and the outer one writes 0, which frees the lock. Guards must
            // therefore end in reverse order of creation.
            previous_ = static_cast<DWORD>(old);
            held_ = true;
            return;
        }
        Sleep(5);
    }
}

DriveTableLockGuard::~DriveTableLockGuard() {
    if (held_) InterlockedExchange(&gLockWord, static_cast<LONG>(previous_));
}

DWORD DriveTableLockOwner() { return static_cast<DWORD>(gLockWord); }

// ---------------------------------------------------------------- helpers

SizedBuffer::~SizedBuffer() { std::free(data_); }

bool SizedBuffer::Resize(std::size_t bytes) {
    // A kept block also keeps its old bytes and its cursor; only a new block starts zeroed. Any
    // other size frees the block first, so pointers taken from Data() earlier become invalid.
    if (data_ && bytes == size_) return true;
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    cursor = nullptr;
    if (bytes == 0) return true;
    data_ = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (!data_) return false;
    size_ = bytes;
    cursor = data_;
    return true;
}

// Compares all 16 bytes, implementationUse included, so two descriptors of the same extent can
// still be unequal. The struct is packed, so no padding bytes take part.
bool operator==(const LongAd& a, const LongAd& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void VatFile::ClearEntry() {
    std::memset(entry, 0, sizeof entry);
    extendedAttributes.clear();
    descriptors.clear();
    // A length of 0 is what makes Active() answer false.
    descriptorLength = 0;
    OpticalDrive::ClearVatTable(&table);
}

DiscDirNode::~DiscDirNode() {
    // Siblings are unlinked one by one so a long list does not recurse deeply.
    std::unique_ptr<DiscDirNode> next = std::move(nextSibling);
    while (next) next = std::move(next->nextSibling);
}

ExtentCache::~ExtentCache() {
    if (mapping) CloseHandle(mapping);
}

// A character outside A to Z gets a shared empty entry. Otherwise the reference is to the live
// table, so its values can change after a later detection.
const DriveEntry& DriveTableEntry(char letter) {
    static const DriveEntry kEmpty = {};
    const int i = LetterIndex(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    return i < 0 ? kEmpty : State().table[i];
}
DWORD CurrentAccessMethod() { return State().method; }
DWORD EnumeratedDriveCount() { return State().driveCount; }
DWORD DriveEnumerationCount() { return State().enumerations; }

// ---------------------------------------------------------------- object

OpticalDrive::OpticalDrive(DWORD* driveCount) {
    platform::InstallDiscDeviceOpener();
    // Buffers and events come before InitAccess, because in the first object of the process it
    // already runs detection and capability queries through this object.
    commandBuffer.Resize(kCommandBufferSize);
    transferBuffer.Resize(kTransferBufferSize);
    commandEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    readEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    InitAccess();
    if (driveCount) *driveCount = State().driveCount;
    SelectDrive(0);
}

OpticalDrive::~OpticalDrive() {
    ResetReaderState();
    if (commandEvent) CloseHandle(commandEvent);
    if (readEvent) CloseHandle(readEvent);
    CloseDevice();
}

// currentNode is a plain pointer, so it is cleared together with the tree. The sparing buffers
// stay allocated, with a count of 0.
void OpticalDrive::ResetReaderState() {
    directoryTree.reset();
    currentNode = nullptr;
    metadataMap.reset();
    vatFile.reset();
    extentCache.reset();
    partitionStart = 0;
    sparingCount = 0;
}

bool OpticalDrive::OpenDevice() {
    if (device != INVALID_HANDLE_VALUE) return true;
    if (State().method == kAccessAspi || !selectedLetter) return false;
    device = OpenDeviceOf(selectedLetter);
    return device != INVALID_HANDLE_VALUE;
}

void OpticalDrive::CloseDevice() {
    if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
    device = INVALID_HANDLE_VALUE;
}

void OpticalDrive::InitAccess() {
    ProcessState& st = State();
    {
        DriveTableLockGuard lock;
        if (st.initialised) {
            accessMethod = st.method;
            return;
        }
        // Set before the work begins, so later objects copy the chosen method and skip the
        // enumeration.
        st.initialised = true;
        const int code = GetOsVersionCode();
        if (code == 5) {
            st.method = kAccessPassThrough;
        } else if (code == 6 || code == 10 || code == 12 || code == 14) {
            st.method = kAccessStorageControls;
            // Pass-through on these systems needs both a nonzero setting and an administrator;
            // otherwise the storage controls stay chosen.
            if (ReadRegistrySetting("IOCTLFIRST", 0, 0) != 0 && ProcessIsAdministrator())
                st.method = kAccessPassThrough;
        } else {
            // ASPI: there is no ASPI layer to load here, so the drive table
            // stays empty and every drive letter answers "none".
            st.method = kAccessAspi;
            accessMethod = st.method;
            MessageBoxA(nullptr, "Can't find wnaspi32.dll!", "Dromvi", kMbIconExclamation);
            return;
        }
        accessMethod = st.method;
    }
    const int code = GetOsVersionCode();
    if (code == 5 || code == 6 || code == 10 || code == 12 || code == 14 || code == 15) {
        const DWORD count = EnumerateDeviceDrives();
        DriveTableLockGuard lock;
        st.driveCount = count;
    }
    const DWORD layer = ReadRegistrySetting("FormatLayer", 0xFFFFFFFFu, 0);
    if (layer != 0xFFFFFFFFu) {
        DWORD count = 0, online = 0, defaultLayer = 0;
        std::uint16_t* types = nullptr;
        if (QueryFormatLayers(0, &count, &online, &defaultLayer, &types)) {
            delete[] types;
            // The low byte of the setting is the wanted layer. With 2 layers and default 0, a
            // setting of 1 sends StartStopUnit(7, 1), while 0 is already the default and 2 is out
            // of range, so neither sends anything.
            const DWORD wanted = layer & 0xFF;
            if (wanted < count && wanted != defaultLayer) StartStopUnit(7, static_cast<BYTE>(wanted));
        }
    }
    // Must follow the enumeration, which zeroes the whole table and would wipe these entries.
    AddOtherDrives();
}

DWORD OpticalDrive::EnumerateDeviceDrives() {
    ProcessState& st = State();
    {
        DriveTableLockGuard lock;
        std::memset(st.table, 0, sizeof st.table);
        ++st.enumerations;
    }
    DWORD count = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const char root[4] = {letter, ':', '\\', 0};
        if (GetDriveTypeA(root) != DRIVE_CDROM) continue;
        HANDLE h = OpenDeviceOf(letter);
        // The entry keeps letter 0, so a drive that cannot be opened is neither counted nor
        // selectable.
        if (h == INVALID_HANDLE_VALUE) continue;
        // Zeroed, so an address request that writes nothing leaves port and target at 0.
        alignas(4) BYTE reply[4096] = {};
        DWORD returned = 0;
        DeviceIoControl(h, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, reply, sizeof reply, &returned, nullptr);
        CloseHandle(h);
        SCSI_ADDRESS address;
        std::memcpy(&address, reply, sizeof address);
        ResetReaderState();
        DriveTableLockGuard lock;
        DriveEntry& e = st.table[letter - 'A'];
        e.letter = static_cast<std::uint8_t>(letter);
        e.hostAdapter = address.PortNumber;
        e.target = address.TargetId;
        // Taken before detection, so a disc exchanged while detection runs still differs from the
        // record at the next GetDiscKind.
        const MediumState medium = QueryMedium(letter);
        e.cachedKind = static_cast<std::uint8_t>(DetectDisc(letter));
        st.media[letter - 'A'] = medium;
        e.dvdCapable = IsDvdDrive(address.PortNumber, address.TargetId) ? 1 : 0;
        e.driveType = DRIVE_CDROM;
        DWORD mask = 0;
        GetDriveCapabilities(&mask);
        // Any of bits 9 to 11 marks BD, and any of bits 12 to 14 marks HD DVD.
        e.bdCapable = (mask & 0x0E00) ? 1 : 0;
        e.hdDvdCapable = (mask & 0x7000) ? 1 : 0;
        ++count;
    }
    // With several drives the remaining state would be that of the last one examined; a single
    // drive may keep its own.
    if (count > 1) ResetReaderState();
    return count;
}

void OpticalDrive::AddOtherDrives() {
    ProcessState& st = State();
    DriveTableLockGuard lock;
    bool adding = false;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const char root[4] = {letter, ':', '\\', 0};
        const UINT type = GetDriveTypeA(root);
        // Removable letters at the start of the alphabet are skipped until the first letter of
        // another type, even an absent one. With A: removable and B: absent, A: is left out, but a
        // removable E: is added.
        if (type != DRIVE_REMOVABLE) adding = true;
        if (!adding || type == DRIVE_CDROM || type == DRIVE_NO_ROOT_DIR) continue;
        DriveEntry& e = st.table[letter - 'A'];
        e.letter = static_cast<std::uint8_t>(letter);
        e.driveType = static_cast<std::uint8_t>(type);
        e.cachedKind = kDiscNone;
    }
}

char OpticalDrive::ChooseDefaultDrive() {
    ProcessState& st = State();
    // A remembered letter wins without a new search, whatever disc is in it now. A stored 0 means
    // no choice yet, so the search runs again.
    if (st.defaultLetter) return st.defaultLetter;
    const auto pass = [&](int test, const DriveEntry& e) -> bool {
        if (!e.letter) return false;
        switch (test) {
            case 1:
                return e.dvdCapable && e.cachedKind == 0;
            case 2:
                return e.dvdCapable && InPlayableSet(e.cachedKind);
            case 3:
                return InPlayableSet(e.cachedKind);
            case 4:
                // Detected on the spot, because AddOtherDrives records these drives as kDiscNone.
                return (e.driveType == DRIVE_REMOVABLE || e.driveType == DRIVE_FIXED) &&
                       InPlayableSet(DetectDisc(static_cast<char>(e.letter)));
            case 5:
                return e.dvdCapable != 0;
            default:
                return e.driveType == DRIVE_CDROM;
        }
    };
    // Each test goes over all letters before the next begins, so a better match beats an earlier
    // letter: a DVD-capable E: with kind 0 wins over a D: that holds an audio CD and is not
    // DVD-capable.
    for (int test = 1; test <= 6; ++test)
        for (const DriveEntry& e : st.table)
            if (pass(test, e)) return static_cast<char>(e.letter);
    return 0;
}

char OpticalDrive::SelectDrive(char letter) {
    ProcessState& st = State();
    DriveTableLockGuard lock;
    accessMethod = st.method;
    if (letter == 0) {
        letter = ChooseDefaultDrive();
        st.defaultLetter = letter;
    } else {
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    }
    const int i = LetterIndex(letter);
    // A letter missing from the table returns 0 and leaves the current selection as it was.
    if (i < 0 || st.table[i].letter != static_cast<std::uint8_t>(letter)) return 0;
    // The file-system state belongs to one letter and one medium in it.
    const bool sameReader = readerLetter_ == letter && readerGeneration_ == st.generation[i];
    if (selectedLetter) {
        // Same letter and same generation keep everything. If GetDiscKind has raised the
        // generation from 0 to 1, the file-system state is dropped but the open handle stays;
        // another letter closes the handle too.
        if (selectedLetter == letter && sameReader) return letter;
        if (selectedLetter != letter) {
            CloseDevice();
            sparingCount = 0;
        }
        ResetReaderState();
        selectedLetter = 0;
    } else if (!sameReader) {
        ResetReaderState();
    }
    readerLetter_ = letter;
    readerGeneration_ = st.generation[i];
    const DriveEntry& e = st.table[i];
    selectedLetter = letter;
    hostAdapter = e.hostAdapter;
    target = e.target;
    secondUnit = 0;
    selectedKind = e.cachedKind;
    // In ASPI mode a drive is selected without a handle.
    if (device == INVALID_HANDLE_VALUE && st.method != kAccessAspi) {
        device = OpenDeviceOf(letter);
        if (device == INVALID_HANDLE_VALUE) {
            selectedLetter = 0;
            return 0;
        }
    }
    return letter;
}

int OpticalDrive::GetDiscKind(const char* location, DWORD force) {
    if (!location || !location[0]) return kDiscNone;
    // Only "D" or "D:" names a drive; "D:\" has three characters and is handled as a folder.
    if (std::strlen(location) > 2) return DetectDiscFolder(location);
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(location[0])));
    const int i = LetterIndex(letter);
    if (i < 0) return kDiscNone;
    ProcessState& st = State();
    DriveTableLockGuard lock;
    DriveEntry& e = st.table[i];
    if (e.letter != static_cast<std::uint8_t>(letter)) return kDiscNone;
    // These results are returned without being stored here, so cachedKind and the generation stay
    // unchanged by this branch.
    if (e.driveType == DRIVE_REMOVABLE || e.driveType == DRIVE_FIXED || e.driveType == DRIVE_REMOTE ||
        force == 1)
        return DetectDisc(letter);
    if (e.driveType == DRIVE_CDROM) {
        // A medium exchanged since the kind was found is detected again.
        const MediumState now = QueryMedium(letter);
        if (MediumDiffers(now, st.media[i])) {
            // Raised before detection, so a SelectDrive of this letter from here on, in any
            // object, drops state read from the old medium.
            ++st.generation[i];
            e.cachedKind = static_cast<std::uint8_t>(DetectDisc(letter));
            st.media[i] = now;
        }
    }
    return e.cachedKind;
}
