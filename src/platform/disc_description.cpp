/*
 * Turns the text of a disc description into a DiscDescription and answers address questions about
 * the result. LoadDiscDescription reads the file and hands its text to ParseDiscDescription, which
 * passes it line by line through Tokenize and ParseLine into a local object. Checks that depend on
 * several lines wait until the whole text is in: the image is opened and sized, then the medium is
 * compared with the drive's list, then a missing track is filled in. Sectors, TrackOf and
 * ImageOffset work on the finished object and touch no file.
 */
#include "platform/disc_description.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>

namespace platform {

// The ranges are wider than the named profiles, since a description may also give a profile as a
// number: 0x2B has no name here but still counts as Dvd. Zero and values between the ranges give
// None, which ParseDiscDescription relies on to reject a medium.
MediumFamily FamilyOfProfile(std::uint16_t p) {
    if (p >= 0x08 && p <= 0x0A) return MediumFamily::Cd;
    if (p >= 0x10 && p <= 0x2B) return MediumFamily::Dvd;
    if (p >= 0x40 && p <= 0x43) return MediumFamily::Bd;
    if (p >= 0x50 && p <= 0x5F) return MediumFamily::HdDvd;
    return MediumFamily::None;
}

bool DiscDescription::DriveHasFamily(MediumFamily f) const {
    for (std::uint16_t p : driveProfiles)
        if (FamilyOfProfile(p) == f) return true;
    return false;
}

// An explicit capacity wins even when tracks or the image reach further.
std::uint32_t DiscDescription::Sectors() const {
    if (capacity != 0) return capacity;
    std::uint64_t end = 0;
    // The largest end is taken, not that of the last entry, because tracks stay in the order the
    // text gave them. The sum is 64-bit so that start plus size cannot wrap.
    for (const DiscTrackDesc& t : tracks) end = std::max<std::uint64_t>(end, std::uint64_t{t.start} + t.size);
    // The image counts from LBA 0, not from its own start: 1000 sectors placed at LBA 16 give
    // 1016.
    if (end == 0 && !image.empty()) end = std::uint64_t{imageStart} + imageSectors;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFFu));
}

// The pointer leads into the tracks vector, so adding or removing tracks invalidates it. An LBA in
// a gap between tracks, or past the last one, gives null.
const DiscTrackDesc* DiscDescription::TrackOf(std::uint32_t lba) const {
    const DiscTrackDesc* first = nullptr;
    for (const DiscTrackDesc& t : tracks) {
        if (lba >= t.start && std::uint64_t{lba} < std::uint64_t{t.start} + t.size) return &t;
        // Tracks may be listed in any order, so the lowest start is searched for along the way.
        if (!first || t.start < first->start) first = &t;
    }
    // Sectors ahead of the first track are its pregap, read in its mode, as
    // a real drive does on discs with a hidden first track.
    return first && lba < first->start ? first : nullptr;
}

// The sector counts from the start of the image, not from LBA 0 of the disc; imageStart plays no
// part here. A plain image maps straight to sector * 2048, a packed one goes through its runs.
std::int64_t ImageOffset(const DiscDescription& d, std::uint64_t sector) {
    if (sector >= d.imageSectors) return -1;
    if (!d.sparseImage) return static_cast<std::int64_t>(sector * 2048);
    // Finds the first run that starts after the sector; the one before it is the sole candidate,
    // which holds because ReadSparseHeader accepts ascending, disjoint runs and nothing else. With
    // runs (LBA 10, count 5, file sector 1) and (LBA 100, count 2, file sector 6), sector 12 lies
    // at (1 + 2) * 2048 = 6144, while sector 20 also lands on the first run but is past its end at
    // 15, giving -1.
    auto it = std::upper_bound(d.imageRuns.begin(), d.imageRuns.end(), sector,
                               [](std::uint64_t v, const ImageRun& r) { return v < r.lba; });
    // The sector lies ahead of the first run, or there are no runs; stepping back from begin()
    // would be undefined.
    if (it == d.imageRuns.begin()) return -1;
    --it;
    if (sector >= std::uint64_t{it->lba} + it->count) return -1;
    return static_cast<std::int64_t>((it->fileSector + (sector - it->lba)) * 2048);
}

namespace {

// A description is a few lines; anything far larger is not one.
constexpr std::size_t kMaxDescriptionBytes = 1u << 20;

// An open regular file, or why not (a folder, a device, errno's text).
int OpenRegularFile(const std::string& path, struct stat* st, std::string* why) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the type check below
    // then turns it away. On success the caller owns the descriptor and must close it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *why = std::strerror(errno);  // errno stays for the caller
        return -1;
    }
    int err = 0;
    if (::fstat(fd, st) != 0) {
        err = errno;
        *why = std::strerror(err);
    } else if (!S_ISREG(st->st_mode)) {
        // Gives a wrong file type an errno of its own, so that a caller looking at errno does not
        // take it for a missing file.
        err = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
        *why = S_ISDIR(st->st_mode) ? "a folder, not a file" : "not a regular file";
    } else {
        return fd;
    }
    ::close(fd);
    // Set after close, which may itself change errno.
    errno = err;
    return -1;
}

// Up to n bytes from the start of the file; false on a read error.
bool ReadUpTo(int fd, std::size_t n, std::string* out) {
    // Reaching the end of the file early still counts as success with a shorter result, so a
    // caller that needs exactly n bytes has to check the size itself.
    out->clear();
    char chunk[65536];
    while (out->size() < n) {
        const ssize_t got = ::read(fd, chunk, std::min(sizeof chunk, n - out->size()));
        // A signal arrived before any data was read; trying again loses nothing.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        out->append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

// Reads the run table of a packed image; false when the header is broken.
bool ReadSparseHeader(const std::string& path, std::uint64_t fileSize, DiscDescription* d,
                      std::string* error) {
    struct stat st;
    std::string why, header;
    const int fd = OpenRegularFile(path, &st, &why);
    const bool read = fd >= 0 && ReadUpTo(fd, 2048, &header) && header.size() == 2048;
    if (fd >= 0) ::close(fd);
    if (!read) {
        *error = "packed image header unreadable: " + path;
        return false;
    }
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    // Puts the value together byte by byte, so neither the host's byte order nor the alignment of
    // the buffer matters.
    auto le32 = [&](std::size_t at) {
        return std::uint32_t{h[at]} | std::uint32_t{h[at + 1]} << 8 | std::uint32_t{h[at + 2]} << 16 |
               std::uint32_t{h[at + 3]} << 24;
    };
    const std::uint32_t sectors = le32(16), runs = le32(20);
    // 24 bytes precede the table and a run takes 8, so (2048 - 24) / 8 = 253 runs fit. This bound
    // also keeps le32 inside the header: the last run's count ends at byte 2047.
    if (runs > (2048 - 24) / 8) {
        *error = "packed image has too many runs";
        return false;
    }
    // File sector 0 is the header, so run data begins at 1. A run's place in the file is not
    // stored; it follows from adding up the counts before it.
    std::uint64_t fileSector = 1, end = 0;
    for (std::uint32_t i = 0; i < runs; ++i) {
        ImageRun r;
        r.lba = le32(24 + 8 * i);
        r.count = le32(28 + 8 * i);
        r.fileSector = fileSector;
        // Requires ascending runs without overlap, which the binary search in ImageOffset depends
        // on. Touching runs are allowed: after (0, 16) the next may start at 16, but not at 15.
        if (r.count == 0 || r.lba < end || std::uint64_t{r.lba} + r.count > sectors) {
            *error = "packed image runs overlap or leave the image";
            return false;
        }
        end = std::uint64_t{r.lba} + r.count;
        fileSector += r.count;
        d->imageRuns.push_back(r);
    }
    // By now fileSector is one header plus all the run sectors. Runs of 16 and 4 sectors make it
    // 21, so the file needs at least 43008 bytes; extra bytes at the end are accepted.
    if (fileSector * 2048 > fileSize) {
        *error = "packed image is shorter than its runs";
        return false;
    }
    d->sparseImage = true;
    // Replaces the count the caller derived from the file size, which for a packed image says
    // nothing about how many sectors it stands for.
    d->imageSectors = sectors;
    return true;
}

struct Profile {
    const char* name;
    std::uint16_t value;
};
// Names must be in lower case, because ParseProfile lowers its input before comparing.
constexpr Profile kProfiles[] = {
    {"none", kProfileNone},
    {"cd-rom", kProfileCdRom},
    {"cd-r", kProfileCdR},
    {"cd-rw", kProfileCdRw},
    {"dvd-rom", kProfileDvdRom},
    {"dvd-r", kProfileDvdR},
    {"dvd-ram", kProfileDvdRam},
    {"dvd-rw-restricted", kProfileDvdRwRestricted},
    {"dvd-rw", kProfileDvdRwSequential},
    {"dvd+rw", kProfileDvdPlusRw},
    {"dvd+r", kProfileDvdPlusR},
    {"bd-rom", kProfileBdRom},
    {"bd-r", kProfileBdRSequential},
    {"bd-r-random", kProfileBdRRandom},
    {"bd-re", kProfileBdRe},
    {"hddvd-rom", kProfileHdDvdRom},
    {"hddvd-r", kProfileHdDvdR},
    {"hddvd-ram", kProfileHdDvdRam},
};

// Splits a line into words; "..." groups a word with \" and \\ escapes;
// '#' outside quotes starts a comment.
bool Tokenize(const std::string& line, std::vector<std::string>* words, std::string* error) {
    std::size_t i = 0;
    while (i < line.size()) {
        // The cast matters: isspace is undefined for negative values, which a plain char can hold
        // for bytes above 0x7F.
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        // Reached only at the beginning of a word, so a '#' inside an unquoted word such as a#b
        // stays part of it.
        if (c == '#') break;
        std::string w;
        // A quote opens a group only as the first character of a word; later in an unquoted word
        // it is an ordinary character. The group ends at its closing quote, so "a"b yields two
        // words.
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // The character after a backslash is taken as it stands, whatever it is: \n gives
                // the letter n, not a line break.
                if (d == '\\' && i < line.size()) d = line[i++];
                w.push_back(d);
            }
            if (!closed) {
                *error = "unterminated quoted text";
                return false;
            }
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                w.push_back(line[i++]);
        }
        // An empty pair of quotes still produces a word, so later code can meet empty strings.
        words->push_back(w);
    }
    return true;
}

// Base 0 lets the prefix choose the notation: 0x10 is 16, 010 is octal 8, 10 is ten. The whole
// word must be consumed, so 12x fails, and *out is left alone on failure.
bool ParseNumber(const std::string& s, std::uint64_t max, std::uint64_t* out) {
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno != 0 || end == s.c_str() || *end != '\0' || v > max) return false;
    *out = v;
    return true;
}

bool ParseU32(const std::string& s, std::uint32_t* out) {
    std::uint64_t v;
    if (!ParseNumber(s, 0xFFFFFFFFu, &v)) return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// max must not be negative, as it is converted to unsigned. Results lie in 0..max, so text can
// never produce the -1 that marks a DiscDescription field as not given.
bool ParseInt(const std::string& s, int max, int* out) {
    std::uint64_t v;
    if (!ParseNumber(s, static_cast<std::uint64_t>(max), &v)) return false;
    *out = static_cast<int>(v);
    return true;
}

bool ParseBool(const std::string& s, bool* out) {
    if (s == "yes" || s == "true" || s == "1") {
        *out = true;
        return true;
    }
    if (s == "no" || s == "false" || s == "0") {
        *out = false;
        return true;
    }
    return false;
}

// Names are tried first, in any letter case; other words must be a number up to 0xFFFF. This way a
// profile without a name can still be given, for example as 0x2b.
bool ParseProfile(const std::string& s, std::uint16_t* out) {
    std::string lower;
    for (char c : s) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    for (const Profile& p : kProfiles)
        if (lower == p.name) {
            *out = p.value;
            return true;
        }
    std::uint64_t v;
    if (!ParseNumber(s, 0xFFFF, &v)) return false;
    *out = static_cast<std::uint16_t>(v);
    return true;
}

// Appends to out without clearing it, and may leave some bytes there when a later digit is bad.
// "4fA0" gives 0x4F and 0xA0; an empty string succeeds with no bytes.
bool ParseHex(const std::string& s, std::vector<std::uint8_t>* out) {
    if (s.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        auto nib = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = nib(s[i]), lo = nib(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return true;
}

// An empty path stays empty instead of becoming the folder itself, so it still reads as "no image"
// later on.
std::string Resolve(const std::string& baseDir, const std::string& p) {
    if (p.empty() || p[0] == '/' || baseDir.empty()) return p;
    return baseDir + "/" + p;
}

bool ParseTrack(const std::vector<std::string>& w, DiscTrackDesc* t, std::string* error) {
    if (w.size() < 3) {
        *error = "track needs a number and 'audio' or 'data'";
        return false;
    }
    if (!ParseU32(w[1], &t->number) || t->number > 255) {
        *error = "bad track number";
        return false;
    }
    if (w[2] == "audio")
        t->audio = true;
    else if (w[2] != "data") {
        *error = "track kind must be 'audio' or 'data'";
        return false;
    }
    // "packet" and "blank" stand alone; the other fields take the following word as a number,
    // which the ++i below skips. A repeated field keeps its last value.
    for (std::size_t i = 3; i < w.size(); ++i) {
        const std::string& k = w[i];
        if (k == "packet") {
            t->packet = true;
            continue;
        }
        if (k == "blank") {
            t->blank = true;
            continue;
        }
        if (i + 1 >= w.size()) {
            *error = "'" + k + "' needs a value";
            return false;
        }
        const std::string& v = w[++i];
        std::uint32_t n;
        if (!ParseU32(v, &n)) {
            *error = "bad number for '" + k + "'";
            return false;
        }
        if (k == "start")
            t->start = n;
        else if (k == "size")
            t->size = n;
        else if (k == "session")
            t->session = n;
        else if (k == "nwa") {
            // LBA 0 is a legitimate next writable address, so a separate flag records that one was
            // given.
            t->nextWritable = n;
            t->nwaValid = true;
        } else if (k == "free")
            t->freeBlocks = n;
        else if (k == "fixed") {
            // Fixed packets imply packet writing, so the track gets both bits and the line need
            // not say "packet" as well.
            t->fixedPacket = true;
            t->packet = true;
            t->packetSize = n;
        } else if (k == "lra")
            t->lastRecorded = n;
        else {
            *error = "unknown track field '" + k + "'";
            return false;
        }
    }
    // Guarantees that the end of a track fits in 32 bits.
    if (std::uint64_t{t->start} + t->size > 0xFFFFFFFFu) {
        *error = "track ends beyond the address range";
        return false;
    }
    return true;
}

// Needs at least one word, which the caller ensures by skipping blank lines. Values are stored in
// d right away, so a failing line can leave it half changed; the caller then discards it.
bool ParseLine(const std::vector<std::string>& w, const std::string& baseDir, DiscDescription* d,
               std::string* error) {
    const std::string& key = w[0];
    // n counts the values after the keyword, hence the + 1 for the keyword itself.
    auto need = [&](std::size_t n) {
        if (w.size() < n + 1) {
            *error = "'" + key + "' needs a value";
            return false;
        }
        return true;
    };
    if (key == "drive") {
        if (!need(1)) return false;
        // A second "drive" line replaces the list instead of extending it.
        d->driveProfiles.clear();
        for (std::size_t i = 1; i < w.size(); ++i) {
            std::uint16_t p;
            if (!ParseProfile(w[i], &p)) {
                *error = "unknown profile '" + w[i] + "'";
                return false;
            }
            d->driveProfiles.push_back(p);
        }
        return true;
    }
    if (key == "medium" || key == "reported-profile") {
        if (!need(1)) return false;
        std::uint16_t p;
        if (!ParseProfile(w[1], &p)) {
            *error = "unknown profile '" + w[1] + "'";
            return false;
        }
        // "reported-profile none" stores 0, which differs from the default -1 that stands for the
        // medium's own profile.
        if (key == "medium")
            d->mediumProfile = p;
        else
            d->reportedProfile = p;
        return true;
    }
    if (key == "ready" || key == "erasable" || key == "lba-pattern") {
        if (!need(1)) return false;
        bool b;
        if (!ParseBool(w[1], &b)) {
            *error = "'" + key + "' takes yes or no";
            return false;
        }
        if (key == "ready")
            d->ready = b;
        else if (key == "erasable") {
            // The flag separates an explicit "erasable no" from a description that does not
            // mention it.
            d->erasable = b;
            d->hasErasable = true;
        } else
            d->lbaPattern = b;
        return true;
    }
    if (key == "image") {
        if (!need(1)) return false;
        d->image = Resolve(baseDir, w[1]);
        // Exactly two or four words are accepted, so a stray word after the path is an error
        // rather than being dropped silently.
        if (w.size() == 4 && w[2] == "start") {
            if (!ParseU32(w[3], &d->imageStart)) {
                *error = "bad image start";
                return false;
            }
        } else if (w.size() != 2) {
            *error = "image takes a path and an optional 'start <lba>'";
            return false;
        }
        return true;
    }
    if (key == "folder") {
        if (!need(1)) return false;
        d->folder = Resolve(baseDir, w[1]);
        d->hasFolder = true;
        return true;
    }
    if (key == "capacity" || key == "serial" || key == "blocking" || key == "disc-type") {
        if (!need(1)) return false;
        std::uint32_t n;
        // The disc type is stored in one byte; without the limit the cast below would cut 0x120
        // down to 0x20.
        if (!ParseU32(w[1], &n) || (key == "disc-type" && n > 0xFF)) {
            *error = "bad number for '" + key + "'";
            return false;
        }
        if (key == "capacity")
            d->capacity = n;
        else if (key == "serial") {
            d->serial = n;
            d->hasSerial = true;
        } else if (key == "blocking")
            d->blocking = n;
        else
            d->discType = static_cast<std::uint8_t>(n);
        return true;
    }
    if (key == "disc-status" || key == "session-state") {
        if (!need(1)) return false;
        // The position in this list is the stored disc status, so the order must not change.
        static const char* const kNames[] = {"empty", "incomplete", "complete", "other"};
        int v = -1;
        for (int i = 0; i < 4; ++i)
            if (w[1] == kNames[i]) v = i;
        // "other" exists for the disc status but not for a session. It has to be refused here,
        // because index 3 would otherwise be stored as the session code for complete.
        if (v < 0 || (key == "session-state" && v == 3)) {
            *error = "bad value for '" + key + "'";
            return false;
        }
        // Session state codes: 0 empty, 1 incomplete, 3 complete.
        if (key == "disc-status")
            d->discStatus = v;
        else
            d->sessionState = v == 2 ? 3 : v;
        return true;
    }
    if (key == "first-track" || key == "last-track" || key == "first-track-last-session" ||
        key == "sessions") {
        if (!need(1)) return false;
        int v;
        if (!ParseInt(w[1], 0xFFFF, &v)) {
            *error = "bad number for '" + key + "'";
            return false;
        }
        if (key == "first-track")
            d->firstTrack = v;
        else if (key == "last-track")
            d->lastTrack = v;
        else if (key == "sessions")
            d->sessions = v;
        else
            d->firstTrackLastSession = v;
        return true;
    }
    if (key == "hybrid") {
        // The keyword alone is enough to mark the disc as hybrid; the name and value pairs after
        // it are optional.
        d->hybrid = true;
        for (std::size_t i = 1; i < w.size(); i += 2) {
            if (i + 1 >= w.size()) {
                *error = "hybrid fields come in pairs";
                return false;
            }
            int v;
            if (w[i] == "default" || w[i] == "online") {
                if (!ParseInt(w[i + 1], 3, &v)) {
                    *error = "bad layer number";
                    return false;
                }
                (w[i] == "default" ? d->defaultLayer : d->onlineLayer) = static_cast<std::uint8_t>(v);
            } else if (w[i] == "types") {
                std::stringstream ss(w[i + 1]);
                std::string item;
                d->layerTypes.clear();
                // Splits at commas, so 0x10,0x40 gives two types. An empty item between two commas
                // fails in ParseNumber.
                while (std::getline(ss, item, ',')) {
                    std::uint64_t t;
                    if (!ParseNumber(item, 0xFFFF, &t)) {
                        *error = "bad layer type";
                        return false;
                    }
                    d->layerTypes.push_back(static_cast<std::uint16_t>(t));
                }
                if (d->layerTypes.size() > 255) {
                    *error = "too many layers";
                    return false;
                }
            } else {
                *error = "unknown hybrid field '" + w[i] + "'";
                return false;
            }
        }
        return true;
    }
    if (key == "track") {
        DiscTrackDesc t;
        if (!ParseTrack(w, &t, error)) return false;
        // Track numbers must be unique, but nothing here compares their address ranges.
        for (const DiscTrackDesc& o : d->tracks)
            if (o.number == t.number) {
                *error = "track " + std::to_string(t.number) + " given twice";
                return false;
            }
        d->tracks.push_back(t);
        return true;
    }
    if (key == "mark") {
        DiscMarkDesc m;
        if (w.size() < 4 || !ParseU32(w[1], &m.lba)) {
            *error = "mark takes an LBA, an optional 'offset <n>' and 'text <t>' or 'hex <bytes>'";
            return false;
        }
        std::size_t i = 2;
        if (w[i] == "offset") {
            // With an offset the line has six words: in "mark 100 offset 16 text AB" i moves from
            // 2 to 4, and 4 + 2 matches the word count checked below.
            if (w.size() < 6 || !ParseU32(w[i + 1], &m.offset)) {
                *error = "bad mark offset";
                return false;
            }
            i += 2;
        }
        if (i + 2 != w.size()) {
            *error = "mark takes one 'text' or 'hex' value";
            return false;
        }
        if (w[i] == "text")
            m.bytes.assign(w[i + 1].begin(), w[i + 1].end());
        else if (w[i] != "hex" || !ParseHex(w[i + 1], &m.bytes)) {
            *error = "bad mark contents";
            return false;
        }
        // Keeps a mark inside one 2048-byte sector: at offset 2046 two bytes fit and three do not.
        if (std::uint64_t{m.offset} + m.bytes.size() > 2048) {
            *error = "mark runs past the end of its sector";
            return false;
        }
        d->marks.push_back(std::move(m));
        return true;
    }
    *error = "unknown keyword '" + key + "'";
    return false;
}

}  // namespace

bool ParseDiscDescription(const std::string& text, const std::string& baseDir, DiscDescription* out,
                          std::string* error) {
    // Everything is built in a local object and moved to *out at the very end, so a failed parse
    // leaves the caller's object untouched.
    DiscDescription d;
    std::stringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // getline strips the line feed only; this removes the carriage return of files with CRLF
        // line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> words;
        std::string why;
        if (!Tokenize(line, &words, &why) || (!words.empty() && !ParseLine(words, baseDir, &d, &why))) {
            if (error) *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    // Done after all lines are read, so it does not matter where the image line stands among the
    // others.
    if (!d.image.empty()) {
        struct stat st;
        std::string why, magic;
        const int fd = OpenRegularFile(d.image, &st, &why);
        if (fd < 0) {
            // Depends on the errno that OpenRegularFile leaves behind, so no call that could
            // change it may come in between.
            const bool missing = errno == ENOENT || errno == ENOTDIR;
            if (error) *error = missing ? "image not found: " + d.image : "image " + d.image + ": " + why;
            return false;
        }
        // A file shorter than 16 bytes is not an error; it cannot match the magic and is treated
        // as a plain image.
        const bool read = ReadUpTo(fd, 16, &magic);
        ::close(fd);
        if (!read) {
            if (error) *error = "image unreadable: " + d.image;
            return false;
        }
        // An incomplete sector at the end is not counted: 5000 bytes give 2 sectors.
        d.imageSectors = static_cast<std::uint64_t>(st.st_size) / 2048;
        if (magic.size() == 16 && std::memcmp(magic.data(), kSparseImageMagic, 16) == 0 &&
            !ReadSparseHeader(d.image, static_cast<std::uint64_t>(st.st_size), &d, &why)) {
            if (error) *error = why;
            return false;
        }
    }
    // Catches numeric profiles that ParseProfile accepts but that lie outside all the families,
    // such as 0x02.
    if (d.mediumProfile != kProfileNone && d.Family() == MediumFamily::None) {
        if (error) *error = "medium profile is not an optical medium";
        return false;
    }
    if (d.driveProfiles.empty()) {
        // A DVD writer that reads CDs and DVDs; BD or HD DVD media get a drive of their kind.
        d.driveProfiles = {kProfileCdRom,
                           kProfileCdR,
                           kProfileCdRw,
                           kProfileDvdRom,
                           kProfileDvdR,
                           kProfileDvdRam,
                           kProfileDvdRwRestricted,
                           kProfileDvdRwSequential,
                           kProfileDvdPlusRw,
                           kProfileDvdPlusR};
        // A family's default list need not hold all of its profiles: a bd-r-random medium, for
        // example, needs a "drive" line that names it.
        if (d.Family() == MediumFamily::Bd)
            d.driveProfiles.insert(d.driveProfiles.end(),
                                   {kProfileBdRom, kProfileBdRSequential, kProfileBdRe});
        if (d.Family() == MediumFamily::HdDvd)
            d.driveProfiles.insert(d.driveProfiles.end(),
                                   {kProfileHdDvdRom, kProfileHdDvdR, kProfileHdDvdRam});
    }
    // Has to follow the default list above, or a description without a "drive" line would fail
    // here for any medium.
    if (d.mediumProfile != kProfileNone &&
        std::find(d.driveProfiles.begin(), d.driveProfiles.end(), d.mediumProfile) == d.driveProfiles.end()) {
        if (error) *error = "the drive does not list the medium's profile";
        return false;
    }
    // A medium without tracks gets a single data track from LBA 0 over its full size. This must
    // come after the image is sized, because Sectors may take the length from it.
    if (d.mediumProfile != kProfileNone && d.tracks.empty()) {
        DiscTrackDesc t;
        t.number = 1;
        t.size = d.Sectors();
        d.tracks.push_back(t);
    }
    *out = std::move(d);
    return true;
}

bool LoadDiscDescription(const std::string& path, DiscDescription* out, std::string* error) {
    // From here to the check below, a non-empty why is the failure flag, so each failing branch
    // has to put text in it.
    std::string why, text;
    struct stat st;
    const int fd = OpenRegularFile(path, &st, &why);
    if (fd >= 0) {
        if (static_cast<std::uint64_t>(st.st_size) > kMaxDescriptionBytes)
            why = "larger than a description can be";
        else if (!ReadUpTo(fd, kMaxDescriptionBytes + 1, &text))
            why = std::strerror(errno);
        else if (text.size() > kMaxDescriptionBytes)
            why = "larger than a description can be";
        else if (text.find('\0') != std::string::npos)
            why = "not a text file";
        ::close(fd);
    }
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    std::string dir;
    std::size_t slash = path.rfind('/');
    // "/a/b.txt" gives "/a", and "/b.txt" keeps the slash and gives "/". Without a slash dir stays
    // empty, and Resolve leaves relative paths as they are.
    if (slash != std::string::npos) dir = path.substr(0, slash == 0 ? 1 : slash);
    try {
        return ParseDiscDescription(text, dir, out, error);
    } catch (const std::exception& e) {
        // Out of memory on a description of absurd size: unusable, nothing more.
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace platform
