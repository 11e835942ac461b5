/*
 * Emulates an optical drive whose medium is described by a file. ForDescription keeps one drive
 * per file; each drive reloads its description when the file changes and counts that as a medium
 * change. Execute locks the drive, refreshes it, logs the command and passes it to Dispatch, which
 * builds a reply from the description and lets Reply cut it to size. One mutex guards the
 * description, image handle and log, so RefreshLocked, Dispatch and ReadUserSector must run with
 * it held. The functions at the end reach a drive by its letter.
 */
#include "platform/disc_emulated.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/drives.h"

namespace platform {

namespace {

// Bounds the memory of the log at 1048576 commands. Later ones still run but are not recorded
// until ClearCommands empties the log.
constexpr std::size_t kMaxLoggedCommands = 1u << 20;

// Supplies the erasable bit of READ DISC INFORMATION when the description does not set it.
bool IsRewritable(std::uint16_t p) {
    return p == kProfileCdRw || p == kProfileDvdRam || p == kProfileDvdRwRestricted ||
           p == kProfileDvdRwSequential || p == kProfileDvdPlusRw || p == kProfileBdRe ||
           p == kProfileHdDvdRam;
}

// Packs two decimal digits into one byte, so 59 becomes 0x59. The value must be below 100.
std::uint8_t Bcd(std::uint8_t v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }

// Shifting makes the byte order the same on every host: sector 0x110 is stored as 10 01 00 00.
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Copies a reply into the caller's buffer, cut at the allocation length
// and at the buffer.
void Reply(const std::vector<std::uint8_t>& reply, std::uint32_t alloc, ScsiDirection dir, std::uint8_t* data,
           std::uint32_t length, ScsiResult* r) {
    r->status = kScsiGood;
    // A caller that takes no data still gets GOOD status, with the transferred count left at the 0
    // set by Execute.
    if (dir != ScsiDirection::In || data == nullptr) return;
    // The smallest of the three sizes wins: a 60-byte reply with an allocation length of 8 and a
    // 64-byte buffer moves 8 bytes. Length fields inside the reply keep the full size, so a caller
    // can ask again with more room.
    std::size_t n = std::min<std::size_t>({reply.size(), alloc, length});
    if (n) std::memcpy(data, reply.data(), n);
    r->transferred = static_cast<std::uint32_t>(n);
}

// The pointers refer into the description's own track list, so they must not outlive it or a
// reload. Callers rely on the order to take front and back as the lowest and highest track.
std::vector<const DiscTrackDesc*> SortedTracks(const DiscDescription& d) {
    std::vector<const DiscTrackDesc*> v;
    for (const DiscTrackDesc& t : d.tracks) v.push_back(&t);
    std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->number < b->number; });
    return v;
}

// The first sector after the track: start 1000 and size 500 give 1500.
std::uint32_t TrackEnd(const DiscTrackDesc& t) { return t.start + t.size; }

// The lead-out begins where the furthest track ends. With no tracks, or none that ends above 0,
// the sector count of the disc stands in.
std::uint32_t LeadOut(const DiscDescription& d) {
    std::uint32_t end = 0;
    for (const DiscTrackDesc& t : d.tracks) end = std::max(end, TrackEnd(t));
    return end ? end : d.Sectors();
}

// One feature of the GET CONFIGURATION reply before it is turned into bytes. The body length is
// sent in a single byte, so the body must stay below 256 bytes.
struct FeatureEntry {
    std::uint16_t code;
    bool current;
    std::vector<std::uint8_t> body;  // bytes after the 4-byte descriptor header
    std::uint8_t version;
};

}  // namespace

std::shared_ptr<EmulatedDrive> EmulatedDrive::ForDescription(const std::string& path) {
    static std::mutex registryMutex;
    static std::map<std::string, std::shared_ptr<EmulatedDrive>> registry;
    static std::uint8_t nextPort = 1;
    // Resolving the path makes links and relative spellings of one file share a drive. If it
    // cannot be resolved, for instance because the file does not exist, the path as given is the
    // key.
    std::string key = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        key = real;
        ::free(real);
    }
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = registry.find(key);
    if (it != registry.end()) return it->second;
    std::shared_ptr<EmulatedDrive> drive(new EmulatedDrive(key, nextPort));
    // Ports run from 1 to 255 and then start again at 1, so 0 is not handed out. The registry
    // holds a reference to each drive, which keeps its state alive after the last handle closes.
    nextPort = static_cast<std::uint8_t>(nextPort == 255 ? 1 : nextPort + 1);
    registry.emplace(key, drive);
    return drive;
}

EmulatedDrive::EmulatedDrive(std::string path, std::uint8_t port) : path_(std::move(path)), port_(port) {}

EmulatedDrive::~EmulatedDrive() {
    if (imageFd_ >= 0) ::close(imageFd_);
}

// Reloads the description if the file differs from the one last loaded. The caller must hold the
// mutex.
void EmulatedDrive::RefreshLocked() {
    Signature sig;
    struct stat st;
    // The file is examined before it is loaded. A write that lands in between then shows up as a
    // new signature on the next call and causes another load. A missing file keeps the default
    // signature, which is a state of its own.
    if (::stat(path_.c_str(), &st) == 0) {
        sig.exists = true;
        sig.dev = st.st_dev;
        sig.ino = st.st_ino;
        sig.size = static_cast<std::uint64_t>(st.st_size);
        sig.mtimeSec = st.st_mtim.tv_sec;
        sig.mtimeNsec = st.st_mtim.tv_nsec;
    }
    // An unchanged signature ends the work here even if the last load failed, so a bad file is
    // neither parsed nor reported again until it changes.
    if (loaded_ && sig == signature_) return;
    // The first load is not a medium change; each later one adds 1.
    if (loaded_) ++changeCount_;
    loaded_ = true;
    signature_ = sig;
    // The old image is closed and the handle set to -1 before loading, because the new description
    // may name no image.
    if (imageFd_ >= 0) ::close(imageFd_);
    imageFd_ = -1;
    currentLayer_ = 0;
    error_.clear();
    DiscDescription d;
    if (!LoadDiscDescription(path_, &d, &error_)) {
        // Once per version of the file: the drive stays, with no medium.
        std::fprintf(stderr, "vtlqro: disc description %s unusable (%s); the drive has no medium\n",
                     path_.c_str(), error_.c_str());
        ParseDiscDescription("", "", &d, nullptr);
        d.ready = false;
    }
    desc_ = std::move(d);
    currentLayer_ = desc_.defaultLayer;
    // If the image cannot be opened the handle stays -1, the medium remains present, and sectors
    // are made without image data.
    if (!desc_.image.empty()) imageFd_ = ::open(desc_.image.c_str(), O_RDONLY | O_CLOEXEC);
}

// The count is stored whatever the outcome, so a caller can see a change even when the drive has
// become empty.
bool EmulatedDrive::Ready(std::uint32_t* changeCount) {
    std::lock_guard<std::mutex> lock(mutex_);
    RefreshLocked();
    if (changeCount) *changeCount = changeCount_;
    return desc_.ready && desc_.mediumProfile != kProfileNone;
}

// Refreshing first ties the text to the file as it is now, not as it was at the last command.
std::string EmulatedDrive::LoadError() {
    std::lock_guard<std::mutex> lock(mutex_);
    RefreshLocked();
    return error_;
}

// Returns a copy, so the caller can go through it while other threads keep sending commands.
std::vector<std::vector<std::uint8_t>> EmulatedDrive::Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

void EmulatedDrive::ClearCommands() {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.clear();
}

// The output string is written only on success; it is left alone when there is no medium or the
// description has no folder.
bool EmulatedDrive::Folder(std::string* folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    RefreshLocked();
    if (!desc_.ready || desc_.mediumProfile == kProfileNone || !desc_.hasFolder) return false;
    *folder = desc_.folder;
    return true;
}

std::uint32_t DefaultAudioCdSerial(const DiscDescription& desc) {
    // Sum of the start addresses packed as minute, second and frame bytes;
    // short discs add their length in frames so that they differ more.
    std::uint32_t serial = 0;
    auto tracks = SortedTracks(desc);
    // Minute, second and frame go in as plain binary, not BCD: a start of 3:15:40 adds 0x030F28.
    for (const DiscTrackDesc* t : tracks) {
        std::uint8_t m, s, f;
        LbaToMsf(t->start, &m, &s, &f);
        serial += (std::uint32_t{m} << 16) | (std::uint32_t{s} << 8) | f;
    }
    // With one or two tracks the distance from the first start to the lead-out is added: a single
    // track at 0 with 20000 sectors adds 20000. An empty disc gives 0.
    if (!tracks.empty() && tracks.size() < 3) serial += LeadOut(desc) - tracks.front()->start;
    return serial;
}

// Builds a sector in layers, each covering the one before: zeros, the optional sector number in
// the first four bytes, image data, then marks. The buffer must hold 2048 bytes.
void EmulatedDrive::ReadUserSector(std::uint32_t lba, std::uint8_t* out) {
    std::memset(out, 0, 2048);
    if (desc_.lbaPattern) PutLe32(out, lba);
    // The comparison comes first so that the unsigned subtraction cannot wrap for sectors before
    // the image. A negative offset means that no image data applies.
    const std::int64_t at = lba >= desc_.imageStart ? ImageOffset(desc_, lba - desc_.imageStart) : -1;
    if (imageFd_ >= 0 && at >= 0) {
        const off_t pos = static_cast<off_t>(at);
        std::size_t done = 0;
        // A read may return fewer bytes than asked, so it is repeated from where it stopped. At
        // the end of the image or on an error, the rest of the sector keeps the zeros or pattern
        // laid down above.
        while (done < 2048) {
            ssize_t n = ::pread(imageFd_, out + done, 2048 - done, pos + static_cast<off_t>(done));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    // Marks go last so that they win over image data, and a later mark wins over an earlier one.
    // Offset plus length of a mark must stay within the 2048 bytes.
    for (const DiscMarkDesc& m : desc_.marks)
        if (m.lba == lba) std::memcpy(out + m.offset, m.bytes.data(), m.bytes.size());
}

void EmulatedDrive::Execute(const std::uint8_t* cdb, std::size_t cdbLength, ScsiDirection dir,
                            std::uint8_t* data, std::uint32_t length, ScsiResult* result) {
    std::lock_guard<std::mutex> lock(mutex_);
    RefreshLocked();
    *result = ScsiResult{};
    // Command blocks of 0 or more than 16 bytes are refused before logging, since they would not
    // fit the padded copy below.
    if (cdbLength == 0 || cdbLength > 16) {
        SetSense(result, kSenseInvalidOpcode);
        return;
    }
    // Logging comes before dispatch, so commands the drive goes on to reject are recorded too,
    // with the length the caller gave.
    if (commands_.size() < kMaxLoggedCommands) commands_.emplace_back(cdb, cdb + cdbLength);
    // Zero padding to 16 bytes lets Dispatch read fixed positions such as byte 10 even for a
    // 6-byte command.
    std::uint8_t full[16] = {};
    std::memcpy(full, cdb, cdbLength);
    Dispatch(full, cdbLength, dir, data, length, result);
}

void EmulatedDrive::Dispatch(const std::uint8_t* cdb, std::size_t, ScsiDirection dir, std::uint8_t* data,
                             std::uint32_t length, ScsiResult* r) {
    const DiscDescription& d = desc_;
    // Commands that need a medium test this first and answer with "no medium" sense. INQUIRY, GET
    // CONFIGURATION, MODE SENSE and REPORT KEY describe the drive and answer without one.
    const bool present = d.ready && d.mediumProfile != kProfileNone;
    const MediumFamily family = present ? d.Family() : MediumFamily::None;
    const std::uint8_t op = cdb[0];
    std::vector<std::uint8_t> reply;

    switch (op) {
        case 0x00:  // TEST UNIT READY
            if (!present) return SetSense(r, kSenseNoMedium);
            return;

        case 0x12: {  // INQUIRY
            reply.assign(36, 0);
            reply[0] = 0x05;  // CD/DVD device
            reply[1] = 0x80;  // removable
            reply[2] = 0x05;
            reply[3] = 0x02;
            // The additional length counts what follows byte 4: 36 - 5 = 31.
            reply[4] = 31;
            // Three space-padded fields fill bytes 8 to 35: 8 for the vendor, 16 for the product
            // and 4 for the revision.
            std::memcpy(&reply[8], "VTLQRO  EMULATED DRIVE  1.0 ", 28);
            return Reply(reply, Be16(cdb + 3), dir, data, length, r);
        }

        case 0x1B: {              // START STOP UNIT
            // Without this bit the command, be it start, stop or eject, succeeds and changes
            // nothing.
            if (cdb[4] & 0x04) {  // change the format layer
                // An empty layer list counts as one layer, so layer 0 is still accepted. With two
                // layer types, 0 and 1 pass and 2 is refused.
                if (!present || !d.hybrid || (cdb[3] & 3) >= std::max<std::size_t>(d.layerTypes.size(), 1))
                    return SetSense(r, kSenseInvalidField);
                currentLayer_ = cdb[3] & 3;
            }
            return;
        }

        case 0x25: {  // READ CAPACITY
            if (!present) return SetSense(r, kSenseNoMedium);
            reply.assign(8, 0);
            std::uint32_t n = d.Sectors();
            // The reply carries the last sector address, not the count: 1000 sectors give 999. The
            // test keeps a size of 0 from wrapping.
            PutBe32(&reply[0], n ? n - 1 : 0);
            PutBe32(&reply[4], 2048);
            return Reply(reply, 8, dir, data, length, r);
        }

        case 0x28: {  // READ(10)
            if (!present) return SetSense(r, kSenseNoMedium);
            std::uint32_t lba = Be32(cdb + 2), count = Be16(cdb + 7);
            // The 64-bit sum keeps a request such as sector 0xFFFFFFFF with count 1 from wrapping
            // to 0 and passing.
            if (std::uint64_t{lba} + count > d.Sectors()) return SetSense(r, kSenseLbaOutOfRange);
            // The whole range is checked before a sector is produced, so a read that runs into an
            // audio track leaves the caller's buffer untouched.
            for (std::uint32_t i = 0; i < count; ++i) {
                const DiscTrackDesc* t = d.TrackOf(lba + i);
                if (t && t->audio) return SetSense(r, kSenseIllegalModeForTrack);
            }
            if (dir != ScsiDirection::In || data == nullptr) return;
            // Only whole sectors are returned: a count of 4 with a 5000-byte buffer gives 2
            // sectors, 4096 bytes.
            std::uint32_t fit = std::min(count, length / 2048);
            for (std::uint32_t i = 0; i < fit; ++i) ReadUserSector(lba + i, data + std::size_t{i} * 2048);
            r->transferred = fit * 2048;
            return;
        }

        case 0xBE: {  // READ CD
            if (!present) return SetSense(r, kSenseNoMedium);
            if (family != MediumFamily::Cd) return SetSense(r, kSenseIncompatibleMedium);
            const int type = (cdb[1] >> 2) & 7;
            const std::uint32_t lba = Be32(cdb + 2), count = Be24(cdb + 6);
            const std::uint8_t flags = cdb[9];
            if (std::uint64_t{lba} + count > d.Sectors()) return SetSense(r, kSenseLbaOutOfRange);
            std::vector<std::uint8_t> all;
            std::uint8_t user[2048];
            // Sectors are made only as far as the caller's buffer reaches.
            for (std::uint32_t i = 0; i < count && all.size() < length; ++i) {
                const DiscTrackDesc* t = d.TrackOf(lba + i);
                const bool audio = t && t->audio;
                // Type 0 accepts either kind of track. Otherwise audio needs type 1 and data needs
                // type 2. The reply is copied after the loop, so a mismatch returns no data, even
                // for good sectors before it.
                if (audio ? (type != 0 && type != 1) : (type == 1 || type > 2))
                    return SetSense(r, kSenseIllegalModeForTrack);
                if (audio) {
                    // Audio sectors are silence, 2352 zero bytes, whichever of the part flags is
                    // set. With none set they add nothing.
                    if (flags & 0xF8) all.resize(all.size() + 2352, 0);
                    continue;
                }
                ReadUserSector(lba + i, user);
                // Each flag adds one part of a data sector, in the order the parts have on the
                // disc. All of them give 12 + 4 + 2048 + 288 = 2352 bytes, while 0x10 alone gives
                // the 2048 user bytes.
                if (flags & 0x80) {
                    const std::uint8_t sync[12] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
                    all.insert(all.end(), sync, sync + 12);
                }
                if ((flags >> 5) & 1) {
                    std::uint8_t m, s, f;
                    LbaToMsf(lba + i, &m, &s, &f);
                    // The header holds the sector's address in BCD and then mode 1, so address
                    // 0:02:16 becomes 00 02 16 01.
                    const std::uint8_t header[4] = {Bcd(m), Bcd(s), Bcd(f), 1};
                    all.insert(all.end(), header, header + 4);
                }
                if (flags & 0x10) all.insert(all.end(), user, user + 2048);
                // The error detection and correction area is left as zeros, not computed.
                if (flags & 0x08) all.resize(all.size() + 288, 0);
            }
            // READ CD states its size in sectors, so there is no allocation length to apply and
            // the largest value leaves the cut to the buffer.
            return Reply(all, 0xFFFFFFFFu, dir, data, length, r);
        }

        case 0x43: {  // READ TOC/PMA/ATIP
            if (!present) return SetSense(r, kSenseNoMedium);
            const bool msf = cdb[1] & 0x02;
            const int format = cdb[2] & 0x0F;
            const std::uint8_t from = cdb[6];
            auto tracks = SortedTracks(d);
            if (tracks.empty()) return SetSense(r, kSenseInvalidField);
            // Writes the 4 address bytes in the form the command asked for: a zero byte with
            // minute, second and frame, or a big-endian sector number.
            auto addr = [&](std::uint8_t* p, std::uint32_t lba) {
                if (msf) {
                    p[0] = 0;
                    LbaToMsf(lba, &p[1], &p[2], &p[3]);
                } else {
                    PutBe32(p, lba);
                }
            };
            // The high half is ADR 1, the low half the control bits, where 4 marks a data track.
            auto ctl = [](const DiscTrackDesc* t) -> std::uint8_t { return t->audio ? 0x10 : 0x14; };
            if (format == 0) {
                reply.assign(4, 0);
                reply[2] = static_cast<std::uint8_t>(tracks.front()->number);
                reply[3] = static_cast<std::uint8_t>(tracks.back()->number);
                // Starting track 0xAA asks for the lead-out alone. As the number 170 it would
                // exceed the last track, so it is exempted here, and the loop below then skips
                // every track.
                if (from != 0xAA && from > tracks.back()->number) return SetSense(r, kSenseInvalidField);
                for (const DiscTrackDesc* t : tracks) {
                    if (from == 0xAA || t->number < from) continue;
                    std::uint8_t e[8] = {0, ctl(t), static_cast<std::uint8_t>(t->number), 0};
                    addr(e + 4, t->start);
                    reply.insert(reply.end(), e, e + 8);
                }
                // The lead-out entry closes each format 0 reply, whatever the starting track.
                std::uint8_t e[8] = {0, ctl(tracks.back()), 0xAA, 0};
                addr(e + 4, LeadOut(d));
                reply.insert(reply.end(), e, e + 8);
            } else if (format == 1) {
                std::uint32_t last = 1;
                for (auto* t : tracks) last = std::max(last, t->session);
                const DiscTrackDesc* first = nullptr;
                // The list is sorted, so the first match is the lowest track of the last session.
                // If no track carries that session number, the first track of the disc is used.
                for (auto* t : tracks)
                    if (t->session == last && !first) first = t;
                if (!first) first = tracks.front();
                reply.assign(4, 0);
                reply[2] = 1;
                reply[3] = static_cast<std::uint8_t>(last);
                std::uint8_t e[8] = {0, ctl(first), static_cast<std::uint8_t>(first->number), 0};
                addr(e + 4, first->start);
                reply.insert(reply.end(), e, e + 8);
            } else if (format == 2) {
                if (family != MediumFamily::Cd) return SetSense(r, kSenseInvalidField);
                std::uint32_t lastSession = 1;
                for (auto* t : tracks) lastSession = std::max(lastSession, t->session);
                reply.assign(4, 0);
                reply[2] = 1;
                reply[3] = static_cast<std::uint8_t>(lastSession);
                // Format 2 lists each session as points A0, A1 and A2 followed by its tracks, 11
                // bytes per entry. Addresses are minute, second and frame whatever the address bit
                // says. Session numbers without tracks are passed over.
                for (std::uint32_t s = 1; s <= lastSession; ++s) {
                    std::vector<const DiscTrackDesc*> st;
                    for (auto* t : tracks)
                        if (t->session == s) st.push_back(t);
                    if (st.empty()) continue;
                    // Each session has its own lead-out, so the end is taken from its tracks alone
                    // and not from LeadOut, which covers the whole disc.
                    std::uint32_t end = 0;
                    for (auto* t : st) end = std::max(end, TrackEnd(*t));
                    auto point = [&](std::uint8_t ctlAdr, std::uint8_t pt, std::uint8_t pm, std::uint8_t ps,
                                     std::uint8_t pf) {
                        const std::uint8_t e[11] = {
                            static_cast<std::uint8_t>(s), ctlAdr, 0, pt, 0, 0, 0, 0, pm, ps, pf};
                        reply.insert(reply.end(), e, e + 11);
                    };
                    // A0 and A1 carry the first and last track number in the minute field, and A0
                    // adds the disc type in the second field. A2 holds the start of the lead-out.
                    point(ctl(st.front()), 0xA0, static_cast<std::uint8_t>(st.front()->number), d.discType,
                          0);
                    point(ctl(st.back()), 0xA1, static_cast<std::uint8_t>(st.back()->number), 0, 0);
                    std::uint8_t m, sec, f;
                    LbaToMsf(end, &m, &sec, &f);
                    point(ctl(st.back()), 0xA2, m, sec, f);
                    for (auto* t : st) {
                        LbaToMsf(t->start, &m, &sec, &f);
                        point(ctl(t), static_cast<std::uint8_t>(t->number), m, sec, f);
                    }
                }
            } else {
                return SetSense(r, kSenseInvalidField);
            }
            // The length can be set only when the entries are complete, and it leaves out its own
            // two bytes: one track in format 0 makes 20 bytes and gives 18.
            PutBe16(&reply[0], static_cast<std::uint32_t>(reply.size() - 2));
            return Reply(reply, Be16(cdb + 7), dir, data, length, r);
        }

        case 0x46: {  // GET CONFIGURATION
            const int rt = cdb[1] & 3;
            const std::uint32_t start = Be16(cdb + 2);
            if (rt == 3) return SetSense(r, kSenseInvalidField);
            // A profile set for reporting takes precedence over the medium's own. Without a medium
            // the current profile is 0.
            const std::uint16_t current =
                present
                    ? static_cast<std::uint16_t>(d.reportedProfile >= 0 ? d.reportedProfile : d.mediumProfile)
                    : 0;
            std::vector<FeatureEntry> features;
            {
                FeatureEntry f{0x0000, true, {}, 0};
                // Every profile the drive supports is listed, and the one equal to the current
                // profile is flagged. Profile 0 is not flagged, so an empty drive shows none as
                // current.
                for (std::uint16_t p : d.driveProfiles) {
                    std::uint8_t e[4] = {static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p),
                                         static_cast<std::uint8_t>(p == current && current != 0 ? 1 : 0), 0};
                    f.body.insert(f.body.end(), e, e + 4);
                }
                features.push_back(f);
            }
            features.push_back({0x0001, true, {0, 0, 0, 1, 0, 0, 0, 0}, 1});
            {
                std::uint32_t blocking = d.blocking;
                // When the description gives no blocking, a CD gets 1 sector, a BD 32 and
                // everything else, an empty drive included, 16.
                if (blocking == 0)
                    blocking = family == MediumFamily::Cd ? 1 : family == MediumFamily::Bd ? 32 : 16;
                FeatureEntry f{0x0010, present, std::vector<std::uint8_t>(8, 0), 0};
                PutBe32(&f.body[0], 2048);
                PutBe16(&f.body[4], blocking);
                features.push_back(f);
            }
            // Whether a feature is listed depends on the drive's families; whether it is current
            // depends on the medium. A DVD drive holding a CD lists the DVD feature as not
            // current.
            if (d.DriveHasFamily(MediumFamily::Cd))
                features.push_back({0x001E, family == MediumFamily::Cd, {0, 0, 0, 0}, 2});
            if (d.DriveHasFamily(MediumFamily::Dvd))
                features.push_back({0x001F, family == MediumFamily::Dvd, {0, 0, 0, 0}, 1});
            if (d.DriveHasFamily(MediumFamily::Bd))
                features.push_back({0x0040, family == MediumFamily::Bd, std::vector<std::uint8_t>(28, 0), 0});
            if (d.DriveHasFamily(MediumFamily::HdDvd))
                features.push_back({0x0050, family == MediumFamily::HdDvd, {0, 0, 0, 0}, 0});
            if (d.hybrid) features.push_back({0x0080, present, {0, 0, 0, 0}, 0});
            reply.assign(8, 0);
            PutBe16(&reply[6], current);
            for (const FeatureEntry& f : features) {
                // Request type 0 returns the features from the starting code on, type 1 drops
                // those not current, and type 2 keeps just the one with the starting code.
                if (f.code < start) continue;
                if (rt == 1 && !f.current) continue;
                if (rt == 2 && f.code != start) continue;
                // The third byte joins version, persistent bit and current bit. Feature 1 has
                // version 1, is persistent and current, so it gets 4 + 2 + 1 = 7.
                std::uint8_t h[4] = {
                    static_cast<std::uint8_t>(f.code >> 8), static_cast<std::uint8_t>(f.code),
                    static_cast<std::uint8_t>((f.version << 2) | (f.code <= 1 ? 2 : 0) | (f.current ? 1 : 0)),
                    static_cast<std::uint8_t>(f.body.size())};
                reply.insert(reply.end(), h, h + 4);
                reply.insert(reply.end(), f.body.begin(), f.body.end());
            }
            // This length leaves out its own four bytes, so a reply with no features, 8 bytes
            // long, says 4.
            PutBe32(&reply[0], static_cast<std::uint32_t>(reply.size() - 4));
            return Reply(reply, Be16(cdb + 7), dir, data, length, r);
        }

        case 0x51: {  // READ DISC INFORMATION
            if (!present) return SetSense(r, kSenseNoMedium);
            if ((cdb[1] & 7) != 0) return SetSense(r, kSenseInvalidField);
            auto tracks = SortedTracks(d);
            int lastSession = 1;
            for (auto* t : tracks) lastSession = std::max<int>(lastSession, static_cast<int>(t->session));
            int first = tracks.empty() ? 1 : static_cast<int>(tracks.front()->number);
            int firstLast = -1, lastLast = -1;
            bool open = false;
            // Sorted order makes the first hit the lowest track of the last session and the final
            // hit the highest. One track with a valid next writable address is enough to treat the
            // disc as open.
            for (auto* t : tracks) {
                if (static_cast<int>(t->session) == lastSession) {
                    if (firstLast < 0) firstLast = static_cast<int>(t->number);
                    lastLast = static_cast<int>(t->number);
                }
                open = open || t->nwaValid;
            }
            // Applies when no track belongs to the last session, as on a disc without tracks.
            if (firstLast < 0) firstLast = lastLast = first;
            // Values from the description replace the derived ones; a negative value means that
            // none was given. The derived values must be complete before this point.
            if (d.firstTrack >= 0) first = d.firstTrack;
            if (d.firstTrackLastSession >= 0) firstLast = d.firstTrackLastSession;
            if (d.lastTrack >= 0) lastLast = d.lastTrack;
            if (d.sessions >= 0) lastSession = d.sessions;
            // An open disc reports disc status 1 and session state 1, a closed one 2 and 3.
            int status = d.discStatus >= 0 ? d.discStatus : open ? 1 : 2;
            int state = d.sessionState >= 0 ? d.sessionState : open ? 1 : 3;
            bool erasable = d.hasErasable ? d.erasable : IsRewritable(d.mediumProfile);
            reply.assign(34, 0);
            PutBe16(&reply[0], 32);
            // A closed disc that cannot be erased gives (3 << 2) | 2 = 0x0E; an open erasable one
            // gives 0x10 | 4 | 1 = 0x15.
            reply[2] = static_cast<std::uint8_t>((erasable ? 0x10 : 0) | (state << 2) | status);
            reply[3] = static_cast<std::uint8_t>(first);
            reply[4] = static_cast<std::uint8_t>(lastSession);
            // Session and track numbers are split: low bytes in 4 to 6, high bytes in 9 to 11.
            reply[5] = static_cast<std::uint8_t>(firstLast);
            reply[6] = static_cast<std::uint8_t>(lastLast);
            reply[8] = family == MediumFamily::Cd ? d.discType : 0;
            reply[9] = static_cast<std::uint8_t>(lastSession >> 8);
            reply[10] = static_cast<std::uint8_t>(firstLast >> 8);
            reply[11] = static_cast<std::uint8_t>(lastLast >> 8);
            return Reply(reply, Be16(cdb + 7), dir, data, length, r);
        }

        case 0x52: {  // READ TRACK INFORMATION
            if (!present) return SetSense(r, kSenseNoMedium);
            const int type = cdb[1] & 3;
            const std::uint32_t value = Be32(cdb + 2);
            const DiscTrackDesc* t = nullptr;
            // The value is a sector address for type 0, a track number for type 1 and a session
            // number for type 2, which selects the lowest track of that session. Type 3 finds
            // nothing and ends as an invalid field.
            if (type == 0)
                t = d.TrackOf(value);
            else if (type == 1) {
                for (const DiscTrackDesc& x : d.tracks)
                    if (x.number == value) t = &x;
            } else if (type == 2) {
                for (const DiscTrackDesc* x : SortedTracks(d))
                    if (x->session == value && !t) t = x;
            }
            if (!t) return SetSense(r, kSenseInvalidField);
            reply.assign(48, 0);
            PutBe16(&reply[0], 46);
            reply[2] = static_cast<std::uint8_t>(t->number);
            reply[3] = static_cast<std::uint8_t>(t->session);
            reply[5] = t->audio ? 0x00 : 0x04;
            reply[6] = static_cast<std::uint8_t>((t->blank ? 0x40 : 0) | (t->packet ? 0x20 : 0) |
                                                 (t->fixedPacket ? 0x10 : 0) | (t->audio ? 0x0F : 0x01));
            reply[7] = static_cast<std::uint8_t>((t->lastRecorded ? 0x02 : 0) | (t->nwaValid ? 0x01 : 0));
            PutBe32(&reply[8], t->start);
            // The next writable address is reported as 0 unless the valid bit set in byte 7 backs
            // it.
            PutBe32(&reply[12], t->nwaValid ? t->nextWritable : 0);
            PutBe32(&reply[16], t->freeBlocks);
            PutBe32(&reply[20], t->packetSize);
            PutBe32(&reply[24], t->size);
            PutBe32(&reply[28], t->lastRecorded);
            reply[32] = static_cast<std::uint8_t>(t->number >> 8);
            reply[33] = static_cast<std::uint8_t>(t->session >> 8);
            return Reply(reply, Be16(cdb + 7), dir, data, length, r);
        }

        case 0x5A: {  // MODE SENSE(10)
            // The mask removes the page control bits, so requests for current, changeable or
            // default values get the same page. Page 0x2A is the one supported.
            if ((cdb[2] & 0x3F) != 0x2A) return SetSense(r, kSenseInvalidField);
            reply.assign(8 + 30, 0);
            PutBe16(&reply[0], static_cast<std::uint32_t>(reply.size() - 2));
            std::uint8_t* page = &reply[8];
            page[0] = 0x2A;
            // The page length leaves out the page's first two bytes: 30 - 2 = 28.
            page[1] = 28;
            auto has = [&](std::uint16_t p) {
                return std::find(d.driveProfiles.begin(), d.driveProfiles.end(), p) != d.driveProfiles.end();
            };
            // Read and write abilities follow from the drive's profiles, not from the medium.
            // CD-R, CD-RW and DVD-ROM profiles give 0x0B for reading and 0x03 for writing, as
            // DVD-ROM has no write bit.
            page[2] =
                static_cast<std::uint8_t>((has(kProfileCdR) ? 0x01 : 0) | (has(kProfileCdRw) ? 0x02 : 0) |
                                          (has(kProfileDvdRom) ? 0x08 : 0) | (has(kProfileDvdR) ? 0x10 : 0) |
                                          (has(kProfileDvdRam) ? 0x20 : 0));
            page[3] =
                static_cast<std::uint8_t>((has(kProfileCdR) ? 0x01 : 0) | (has(kProfileCdRw) ? 0x02 : 0) |
                                          (has(kProfileDvdR) ? 0x10 : 0) | (has(kProfileDvdRam) ? 0x20 : 0));
            page[4] = 0x71;
            page[5] = 0x7F;
            page[6] = 0x29;  // tray loader, eject
            return Reply(reply, Be16(cdb + 7), dir, data, length, r);
        }

        case 0xA4: {  // REPORT KEY
            // The top two bits of byte 10 are not part of the key format and are masked off.
            const int format = cdb[10] & 0x3F;
            if (!d.DriveHasFamily(MediumFamily::Dvd)) return SetSense(r, kSenseInvalidOpcode);
            if (format != 8) return SetSense(r, kSenseInvalidField);
            reply.assign(8, 0);
            PutBe16(&reply[0], 6);
            reply[4] = 0x65;  // region set, 5 changes left
            // A cleared bit permits a region: 0xFD is 11111101, where bit 1, for region 2, is
            // clear.
            reply[5] = 0xFD;  // region 2
            reply[6] = 0x01;  // RPC phase II
            return Reply(reply, Be16(cdb + 8), dir, data, length, r);
        }

        case 0xAD: {  // READ DISC STRUCTURE
            if (!present) return SetSense(r, kSenseNoMedium);
            const int mediaType = cdb[1] & 0x0F;
            const int format = cdb[7];
            const std::uint32_t alloc = Be16(cdb + 8);
            if (format == 0x90) {
                if (!d.hybrid) return SetSense(r, kSenseInvalidField);
                // The reply is a 4-byte header, 2 bytes of layer data and 2 bytes per layer type,
                // so two types make 10 bytes and a length field of 8.
                reply.assign(4 + 2 + 2 * d.layerTypes.size(), 0);
                reply[4] = static_cast<std::uint8_t>(d.layerTypes.size());
                reply[5] = static_cast<std::uint8_t>(((d.onlineLayer & 3) << 4) | (d.defaultLayer & 3));
                for (std::size_t i = 0; i < d.layerTypes.size(); ++i)
                    PutBe16(&reply[6 + 2 * i], d.layerTypes[i]);
            } else if (format == 0) {
                const bool dvdLike = family == MediumFamily::Dvd || family == MediumFamily::HdDvd;
                // Media type 0 must meet a DVD or HD DVD, and type 1 a BD. Other pairings are
                // answered as an incompatible medium.
                if (mediaType == 0 && dvdLike) {
                    reply.assign(4 + 2048, 0);
                    // Profiles not named in the switch, DVD-ROM among them, report book type 0.
                    std::uint8_t book = 0;
                    switch (d.mediumProfile) {
                        case kProfileDvdRam:
                            book = 1;
                            break;
                        case kProfileDvdR:
                            book = 2;
                            break;
                        case kProfileDvdRwRestricted:
                        case kProfileDvdRwSequential:
                            book = 3;
                            break;
                        case kProfileDvdPlusRw:
                            book = 9;
                            break;
                        case kProfileDvdPlusR:
                            book = 10;
                            break;
                        default:
                            book = 0;
                    }
                    std::uint8_t* p = &reply[4];
                    // Book type goes in the high half and version 1 in the low half, so DVD+R
                    // gives 0xA1.
                    p[0] = static_cast<std::uint8_t>(book << 4 | 1);
                    p[1] = 0x02;
                    p[2] = 0x01;
                    PutBe32(&p[4], 0x030000);
                    // The data area starts at 0x030000 and the end is inclusive: 100 sectors end
                    // at 0x030063. A size of 0 ends where it starts.
                    PutBe32(&p[8], 0x030000 + (d.Sectors() ? d.Sectors() - 1 : 0));
                } else if (mediaType == 1 && family == MediumFamily::Bd) {
                    reply.assign(4 + 4096, 0);
                    reply[4] = 'D';
                    reply[5] = 'I';
                } else {
                    return SetSense(r, kSenseIncompatibleMedium);
                }
            } else {
                return SetSense(r, kSenseInvalidField);
            }
            // As in the other replies, the length leaves out its own field: 4 + 2048 bytes give
            // 2050.
            PutBe16(&reply[0], static_cast<std::uint32_t>(reply.size() - 2));
            return Reply(reply, alloc, dir, data, length, r);
        }

        default:
            return SetSense(r, kSenseInvalidOpcode);
    }
}

// Returns false for a letter that is not mapped to an emulated drive, as well as for a drive with
// no medium or folder.
bool EmulatedDriveFolder(char letter, std::string* folder) {
    DriveMapping m = LookupDrive(letter);
    if (m.kind != DriveKind::Emulated) return false;
    return EmulatedDrive::ForDescription(m.target)->Folder(folder);
}

// An empty list can mean a letter without an emulated drive or a drive with an empty log.
std::vector<std::vector<std::uint8_t>> EmulatedDriveCommands(char letter) {
    DriveMapping m = LookupDrive(letter);
    if (m.kind != DriveKind::Emulated) return {};
    return EmulatedDrive::ForDescription(m.target)->Commands();
}

// Does nothing for letters of other kinds. The log belongs to the shared drive, so clearing it
// affects all users of that description.
void ClearEmulatedDriveCommands(char letter) {
    DriveMapping m = LookupDrive(letter);
    if (m.kind == DriveKind::Emulated) EmulatedDrive::ForDescription(m.target)->ClearCommands();
}

}  // namespace platform
