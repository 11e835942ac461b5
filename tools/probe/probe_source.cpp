/*
 * Finds words for a refusal by looking at the source itself. A drive-letter location is answered
 * from its spelling alone. Any other name goes through stages, from file status to opening to
 * reading its first bytes, and the first stage that explains the refusal ends the search. Bytes
 * that match a known signature give a family name and, for some families, a limit to quote.
 * Nothing is kept between calls.
 */
#include "probe/probe_source.h"

#include "probe/probe_refusal.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char kDriveNote[] =
    "no drive of the drive map, no disc in it, or a disc other than an audio CD (only an audio CD has a "
    "public result)";

// ENOTDIR counts as a missing file because it means that a path runs through something that is no
// folder, as in song.mp3/x.
std::string FromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "no such file";
        case EACCES:
        case EPERM:
            return "permission denied";
        default:
            return std::strerror(error);
    }
}

struct Kind {
    const char* family;
    // The README limit that a refused file of the family falls under; null
    // where the README names none (then the file is damaged).
    const char* limit;
};

const char kMp4Limit[] = "MP4, M4V and MOV files are read only with MPEG-4 visual or H.263 video";

// The kind of file its first bytes say, for formats the library reads or
// that users meet most; no family when they say nothing the tool knows.
Kind KindOf(const unsigned char* b, std::size_t n) {
    // The length test must come before memcmp, since only the first n bytes of the buffer were
    // filled. For example, "WAVE" at offset 8 needs n to be at least 12.
    auto at = [&](std::size_t offset, const char* text) {
        const std::size_t len = std::strlen(text);
        return n >= offset + len && std::memcmp(b + offset, text, len) == 0;
    };
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return {"JPEG", "RGB-coded JPEG files are refused"};
    if (at(0, "\x89PNG")) return {"PNG", "1-bit PNG files are refused"};
    if (at(0, "GIF8")) return {"GIF", nullptr};
    // The byte-order letters alone are too weak a sign, so the number 42 must follow, in byte 2
    // after "II" or byte 3 after "MM". Without it the family is null and WhyRefused answers
    // "format not recognised".
    if (at(0, "II*") || at(0, "MM"))
        return {n >= 4 && (b[2] == 42 || b[3] == 42) ? "TIFF" : nullptr, nullptr};
    if (at(0, "RIFF") && at(8, "WAVE")) return {"WAV", nullptr};
    if (at(0, "RIFF") && at(8, "AVI ")) return {"AVI", nullptr};
    if (at(0, "ID3")) return {"MP3 (ID3-tagged)", nullptr};
    // The first four bytes hold the size of the box, which varies, so the match starts at offset
    // 4.
    if (at(4, "ftyp")) {
        // The major brand tells the members of the family apart.
        if (at(8, "M4A ") || at(8, "M4B ") || at(8, "M4P "))
            return {"M4A", "M4A files with moov after mdat are refused"};
        if (at(8, "3gp") || at(8, "3g2"))
            return {"3GP", "3GP files are read only with MPEG-4 visual or H.263 video"};
        if (at(8, "qt  ")) return {"MOV", kMp4Limit};
        if (at(8, "M4V")) return {"M4V", kMp4Limit};
        // Any other brand ends here, and so does a file cut off before its brand is complete.
        return {"MP4", kMp4Limit};
    }
    if (n >= 4 && b[0] == 0x30 && b[1] == 0x26 && b[2] == 0xB2 && b[3] == 0x75)
        return {"ASF (WMA, WMV)", nullptr};
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xBA)
        return {"MPEG program stream", nullptr};
    if (at(0, ".RMF")) return {"RealMedia", nullptr};
    if (at(0, "BM")) return {"BMP", "top-down BMP files and those with V4 or V5 headers are refused"};
    return {nullptr, nullptr};
}

}  // namespace

bool IsDriveLocation(const std::string& s) {
    const bool letter = s.size() >= 2 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
    // "D:" and "D:\x" pass, but "D:x" does not and is then looked up as an ordinary file name.
    // s[2] is read only once the size is known to be above 2.
    return letter && s[1] == ':' && (s.size() == 2 || s[2] == '\\' || s[2] == '/');
}

std::string WhyRefused(const std::string& source) {
    if (IsDriveLocation(source)) {
        const std::string drive = source.substr(0, 2);
        // Up to three characters is the drive itself, "D:" or "D:\"; anything longer names
        // something on it.
        if (source.size() <= 3) return "drive " + drive + " gives no result: " + kDriveNote;
        return "no such file on drive " + drive +
               ", or a format not recognised (only letters mapped to a "
               "folder or a disc image show their files)";
    }
    std::error_code ec;
    const fs::file_status st = fs::status(source, ec);
    if (ec) return FromErrno(ec.value());
    if (st.type() == fs::file_type::not_found) return "no such file";
    if (st.type() == fs::file_type::directory) return "a folder (only a WRITE destination)";
    // This has to precede fopen, because opening a named pipe for reading can block until a writer
    // appears.
    if (st.type() != fs::file_type::regular) return "not a regular file (a drive is named by its letter)";
    std::FILE* f = std::fopen(source.c_str(), "rb");
    if (!f) return FromErrno(errno);
    // Twelve bytes reach the end of the furthest signature, four characters at offset 8.
    unsigned char head[12];
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n == 0) return "empty file";
    // A known kind that was refused is damaged or uses what is not read.
    const Kind kind = KindOf(head, n);
    if (!kind.family) return "format not recognised";
    std::string why = std::string("a damaged or unsupported ") + kind.family + " file";
    if (kind.limit) why += std::string(": ") + kind.limit + kReadmeLimits;
    return why;
}
