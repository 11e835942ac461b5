/*
 * Turns a CD's table of contents into a temporary folder of track files, one folder per drive
 * letter. CdaTrackFolder asks DriveToc for the contents, which come from a parsed disc description
 * or from a device reply that ParseCdromToc decodes; both yield the same CdToc. TrackLength and
 * AudioCdSerial derive the numbers that MakeCdaTrackFiles packs into records, and WriteFolder puts
 * those on disk. One process-wide cache, under a single mutex, keeps parsed descriptions and
 * finished folders, so an unchanged disc costs neither a new parse of its description nor new
 * files.
 */
#include "platform/cda_tracks.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/disc_description.h"
#include "platform/disc_device.h"
#include "platform/disc_ioctl.h"
#include "platform/drives.h"
#include "platform/files.h"

namespace platform {

namespace {

// Added to an LBA to get an absolute address, and taken off again in ParseCdromToc, whose input
// holds absolute addresses.
constexpr std::uint32_t kLeadInFrames = 150;
// Lead-out (6750), lead-in (4500) and pregap (150) between two sessions.
constexpr std::uint32_t kSessionGap = 11400;

// Writing byte by byte fixes the order as little-endian on any host and needs no alignment of p;
// bits above the low 16 are dropped.
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Frame, second, minute of a frame count.
void PutMsf(std::uint8_t* p, std::uint64_t frames) {
    // 10000 frames give 25, 13, 2: 133 whole seconds with 25 frames over, which is 2 minutes 13
    // seconds. The fourth byte of the field is not written and keeps the zero of the record's
    // initialisation.
    p[0] = static_cast<std::uint8_t>(frames % 75);
    p[1] = static_cast<std::uint8_t>(frames / 75 % 60);
    p[2] = static_cast<std::uint8_t>(frames / 4500 % 256);
}

// Sectors of track i. A stated length wins; otherwise the distance to the next track, or to the
// lead-out for the last one. Needs the tracks in disc order, and gives 0 rather than wrapping when
// the end does not lie past the start.
std::uint32_t TrackLength(const CdToc& toc, std::size_t i) {
    const CdTocTrack& t = toc.tracks[i];
    if (t.length != 0) return t.length;
    std::uint32_t end = toc.leadOut;
    if (i + 1 < toc.tracks.size()) {
        const CdTocTrack& next = toc.tracks[i + 1];
        end = next.start;
        // A device TOC leaves every session at 1, so there a change from audio to data is the only
        // sign of a new session. Example: audio at 200000 followed by data at 231400 ends at
        // 220000, a length of 20000. Where the gap does not fit, the full distance stands.
        const bool laterSession = next.session > t.session || (t.audio && !next.audio);
        if (laterSession && end >= t.start + kSessionGap) end -= kSessionGap;
    }
    return end > t.start ? end - t.start : 0;
}

}  // namespace

std::uint32_t AudioCdSerial(const CdToc& toc) {
    std::uint32_t serial = 0;
    for (const CdTocTrack& t : toc.tracks) {
        // Widened to 64 bits so that a start near the 32-bit limit cannot wrap when the lead-in is
        // added. A track at LBA 0 is 150 frames, or 0:02:00, and contributes 0x000200.
        const std::uint64_t frames = std::uint64_t{t.start} + kLeadInFrames;
        serial +=
            static_cast<std::uint32_t>((frames / 4500 % 256) << 16 | (frames / 75 % 60) << 8 | frames % 75);
    }
    // With one track at 0 and the lead-out at 15000 the result is 512 + 15000 = 15512.
    if (!toc.tracks.empty() && toc.tracks.size() < 3 && toc.leadOut > toc.tracks.front().start)
        serial += toc.leadOut - toc.tracks.front().start;
    return serial;
}

std::vector<CdaTrackFile> MakeCdaTrackFiles(const CdToc& toc, std::uint32_t serial) {
    std::vector<CdaTrackFile> files;
    if (std::none_of(toc.tracks.begin(), toc.tracks.end(), [](const CdTocTrack& t) { return t.audio; }))
        return files;
    for (std::size_t i = 0; i < toc.tracks.size(); ++i) {
        const CdTocTrack& t = toc.tracks[i];
        // Keeps the number at two digits in the file name. The skipped track still bounds the
        // length of the one before it, since TrackLength works on the whole list.
        if (t.number < 1 || t.number > 99) continue;
        CdaTrackFile f;
        char name[16];
        std::snprintf(name, sizeof name, "Track%02u.cda", t.number);
        f.name = name;
        std::uint8_t* r = f.record.data();
        const std::uint32_t length = TrackLength(toc, i);
        // Lengths 0 and 1 both show as 0; the test keeps an empty track from wrapping to
        // 0xFFFFFFFF.
        const std::uint32_t shown = length > 0 ? length - 1 : 0;
        const std::uint64_t start = std::uint64_t{t.start} + kLeadInFrames;
        std::memcpy(r, "RIFF", 4);
        // RIFF sizes leave out the 8 bytes of tag and size, so this is 36; the "fmt " chunk
        // likewise states 24, for bytes 20 to 43.
        Put32(r + 4, kCdaRecordSize - 8);
        std::memcpy(r + 8, "CDDA", 4);
        std::memcpy(r + 12, "fmt ", 4);
        Put32(r + 16, 24);
        Put16(r + 20, 1);
        Put16(r + 22, t.number);
        Put32(r + 24, serial);
        Put32(r + 28, static_cast<std::uint32_t>(start));
        Put32(r + 32, shown);
        PutMsf(r + 36, start);
        PutMsf(r + 40, shown);
        files.push_back(f);
    }
    return files;
}

// Decodes into a local CdToc, so *out stays untouched on failure.
bool ParseCdromToc(const void* reply, std::uint32_t size, CdToc* out) {
    const auto* p = static_cast<const std::uint8_t*>(reply);
    if (!p || size < 4) return false;
    const std::uint32_t length = std::uint32_t{p[0]} << 8 | p[1];
    // The big-endian length at the front does not count its own two bytes, hence the + 2. Taking
    // the smaller of both sizes keeps the loop inside the buffer when the reply claims more than
    // was received.
    const std::uint32_t have = std::min<std::uint32_t>(size, length + 2);
    CdToc toc;
    bool leadOut = false;
    for (std::uint32_t off = 4; off + 8 <= have && !leadOut; off += 8) {
        const std::uint8_t* e = p + off;
        const std::uint64_t frames = (std::uint64_t{e[5]} * 60 + e[6]) * 75 + e[7];
        // Addresses under 150 frames are refused because subtracting the lead-in would wrap;
        // 0:02:00 is exactly LBA 0.
        if (e[6] >= 60 || e[7] >= 75 || frames < kLeadInFrames) return false;
        const std::uint32_t lba = static_cast<std::uint32_t>(frames - kLeadInFrames);
        if (e[2] == 0xAA) {
            toc.leadOut = lba;
            leadOut = true;
            break;
        }
        if (e[2] < 1 || e[2] > 99) return false;
        // Numbers must rise strictly and starts may not fall, the order TrackLength relies on.
        // Equal starts pass and give a track of length 0.
        if (!toc.tracks.empty() && (e[2] <= toc.tracks.back().number || lba < toc.tracks.back().start))
            return false;
        CdTocTrack t;
        t.number = e[2];
        // Bit 2 of the control field marks a data track.
        t.audio = (e[1] & 0x04) == 0;
        t.start = lba;
        toc.tracks.push_back(t);
    }
    if (!leadOut || toc.tracks.empty() || toc.leadOut < toc.tracks.back().start) return false;
    *out = std::move(toc);
    return true;
}

CdToc CdTocFromDescription(const DiscDescription& desc) {
    CdToc toc;
    for (const DiscTrackDesc& d : desc.tracks) {
        CdTocTrack t;
        t.number = d.number;
        t.audio = d.audio;
        t.start = d.start;
        t.length = d.size;
        t.session = d.session;
        toc.tracks.push_back(t);
        // The lead-out is the furthest end of any track, whatever order the description lists them
        // in.
        toc.leadOut = std::max<std::uint32_t>(toc.leadOut, d.start + d.size);
    }
    // TrackLength takes the next element as the next track, so the list must be in number order.
    std::sort(toc.tracks.begin(), toc.tracks.end(),
              [](const CdTocTrack& a, const CdTocTrack& b) { return a.number < b.number; });
    if (toc.leadOut == 0) toc.leadOut = desc.Sectors();
    return toc;
}

namespace {

struct CachedFolder {
    std::vector<std::uint8_t> toc;
    std::string folder;
};

// Identity of a description file. Device and inode catch a file replaced by another, size and
// times one edited in place. A failed stat leaves the defaults, so a file that stays missing also
// matches its cached entry.
struct DescriptionSignature {
    bool exists = false;
    std::uint64_t dev = 0, ino = 0;
    std::int64_t size = 0, mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const DescriptionSignature&) const = default;
};

// Failed or unsuitable descriptions are stored too, with audio false, so they are not parsed again
// until the file changes.
struct ParsedDescription {
    DescriptionSignature signature;
    bool audio = false;
    CdToc toc;
    std::uint32_t serial = 0;
};

// Generated folders live until the process ends.
class FolderCache {
public:
    ~FolderCache() {
        std::error_code ec;
        for (auto& [letter, c] : map_) std::filesystem::remove_all(c.folder, ec);
    }
    // Guards both maps. It is not recursive: a function that holds it must not call DriveToc,
    // which locks it too.
    std::mutex mutex;
    std::map<char, CachedFolder> map_;
    std::map<std::string, ParsedDescription> descriptions;
};

FolderCache& Cache() {
    static FolderCache cache;
    return cache;
}

// Stops at the first file that cannot be opened and leaves earlier ones behind; the caller removes
// the folder.
bool WriteFolder(const CdToc& toc, std::uint32_t serial, const std::string& folder) {
    namespace fs = std::filesystem;
    for (const CdaTrackFile& f : MakeCdaTrackFiles(toc, serial)) {
        std::ofstream out(fs::path(folder) / f.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(f.record.data()), kCdaRecordSize);
        if (!out) return false;
    }
    return true;
}

}  // namespace

namespace {

// The TOC and serial number of the audio CD in a drive, or false.
bool DriveToc(char letter, CdToc* toc, std::uint32_t* serial) {
    DriveMapping m = LookupDrive(letter);
    if (m.kind == DriveKind::Emulated) {
        // The description is parsed again only when its file changed.
        struct stat st;
        DescriptionSignature sig;
        if (::stat(m.target.c_str(), &st) == 0)
            sig = {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        {
            // Held for the lookup only, so parsing does not block other drives. Two threads may
            // parse the same file at once; the later result replaces the earlier.
            std::lock_guard<std::mutex> lock(Cache().mutex);
            auto it = Cache().descriptions.find(m.target);
            if (it != Cache().descriptions.end() && it->second.signature == sig) {
                *toc = it->second.toc;
                *serial = it->second.serial;
                return it->second.audio;
            }
        }
        ParsedDescription parsed;
        parsed.signature = sig;
        DiscDescription desc;
        std::string error;
        // A description that names its own folder shows that folder.
        if (LoadDiscDescription(m.target, &desc, &error) && desc.ready && !desc.hasFolder &&
            desc.Family() == MediumFamily::Cd) {
            parsed.toc = CdTocFromDescription(desc);
            parsed.serial = desc.hasSerial ? desc.serial : AudioCdSerial(parsed.toc);
            parsed.audio = std::any_of(parsed.toc.tracks.begin(), parsed.toc.tracks.end(),
                                       [](const CdTocTrack& t) { return t.audio; });
        }
        *toc = parsed.toc;
        *serial = parsed.serial;
        std::lock_guard<std::mutex> lock(Cache().mutex);
        Cache().descriptions[m.target] = std::move(parsed);
        return Cache().descriptions[m.target].audio;
    } else if (m.kind == DriveKind::Device) {
        InstallDiscDeviceOpener();
        const char device[] = {'\\', '\\', '.', '\\', letter, ':', 0};
        HANDLE h = CreateFileA(device, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        CDROM_TOC reply{};
        DWORD got = 0;
        const BOOL ok =
            DeviceIoControl(h, IOCTL_CDROM_READ_TOC, nullptr, 0, &reply, sizeof reply, &got, nullptr);
        CloseHandle(h);
        if (!ok || !ParseCdromToc(&reply, got, toc)) return false;
        *serial = AudioCdSerial(*toc);
    } else {
        return false;
    }
    // A disc with data tracks only gives false, although *toc has been filled.
    return std::any_of(toc->tracks.begin(), toc->tracks.end(), [](const CdTocTrack& t) { return t.audio; });
}

// Flattens all that the records depend on into 8 bytes plus 20 per track, so comparing two vectors
// tells whether the files would differ. The serial is included because a description can change it
// alone.
std::vector<std::uint8_t> TocKey(const CdToc& toc, std::uint32_t serial) {
    std::vector<std::uint8_t> key;
    auto put = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) key.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(serial);
    put(toc.leadOut);
    for (const CdTocTrack& t : toc.tracks) {
        put(t.number);
        put(t.audio);
        put(t.start);
        put(t.length);
        put(t.session);
    }
    return key;
}

}  // namespace

bool CdaTrackFolder(char letter, std::string* folder) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    CdToc toc;
    std::uint32_t serial = 0;
    // Must come before the lock below, as DriveToc takes the same mutex. A failure here leaves the
    // cached folder alone, so the same disc coming back finds it again.
    if (!DriveToc(letter, &toc, &serial)) return false;
    std::vector<std::uint8_t> key = TocKey(toc, serial);

    FolderCache& cache = Cache();
    // Held until the files are written, so a second caller waits for the finished folder instead
    // of building its own.
    std::lock_guard<std::mutex> lock(cache.mutex);
    CachedFolder& c = cache.map_[letter];
    if (!c.folder.empty() && c.toc == key) {
        *folder = c.folder;
        return true;
    }
    std::error_code ec;
    if (!c.folder.empty()) std::filesystem::remove_all(c.folder, ec);
    // Forgotten before the new one is built; if a later step fails, the next call tries again
    // instead of returning a deleted path.
    c.folder.clear();
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "vtlqro-cda-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!::mkdtemp(buf.data())) return false;
    if (!WriteFolder(toc, serial, buf.data())) {
        std::filesystem::remove_all(buf.data(), ec);
        return false;
    }
    // Recorded only once every file is written, so the cache does not name a half-filled folder.
    c.folder = buf.data();
    c.toc = std::move(key);
    *folder = c.folder;
    return true;
}

}  // namespace platform
