/*
 * Reads a QuickTime file's movie header for duration and picture size by walking its atoms, and
 * answers the getters from the result. WalkTopLevel finds the moov atom, WalkMoov hands its
 * children to the readers, and each of these returns the bytes it used or -1, which the caller
 * checks against the declared size. All reading goes through current_, so a compressed header can
 * be inflated into memory and walked by the same code. A parse runs once until DropParseState.
 */
#include "media/video/mov_obj.h"

#include <zlib.h>

#include <vector>

#include "audio/audio_bytes.h"

namespace {

// First character in the high byte, matching the big-endian values that ReadU32 delivers.
constexpr std::uint32_t Atom(const char (&s)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

constexpr std::uint32_t kWide = Atom("wide"), kMdat = Atom("mdat"), kMoov = Atom("moov"),
                        kMvhd = Atom("mvhd"), kTrak = Atom("trak"), kTkhd = Atom("tkhd"),
                        kCmov = Atom("cmov"), kDcom = Atom("dcom"), kZlib = Atom("zlib"),
                        kCmvd = Atom("cmvd");

constexpr DWORD kKindQuickTime = 8;
constexpr DWORD kVdoTypeQuickTime = 307;

}  // namespace

MOVFileObj::MOVFileObj(IUnknown* outer) : ResultClass(outer) {}

void MOVFileObj::DropParseState() {
    parseRun_ = false;
    parseResult_ = E_FAIL;
    cachedResult_ = E_FAIL;
}

bool MOVFileObj::ReadU32(std::uint32_t* v) {
    std::uint8_t b[4];
    if (!audio::ReadExact(current_, b, 4)) return false;
    *v = audio::Be32(b);
    return true;
}

bool MOVFileObj::ReadHeader(std::uint32_t* size, std::uint32_t* type) {
    return ReadU32(size) && ReadU32(type);
}

bool MOVFileObj::Skip(std::int64_t n) { return audio::SeekOk(current_, n, SEEK_CUR); }

// An atom smaller than its 8-byte header would make the walk stand still
// or go back: such a file is not read.
std::int64_t MOVFileObj::WalkTopLevel() {
    if (!audio::SeekOk(current_, 0, SEEK_SET)) return -1;
    std::uint32_t size = 0, type = 0;
    if (!ReadHeader(&size, &type)) return -1;
    // The moov atom must come first or follow this one. A "wide" of exactly 8 bytes is a
    // placeholder in front of the media data, so the mdat after it is passed over too.
    if (type == kWide) {
        if (size < 8) return -1;
        if (size != 8) {
            Skip(size - 8);
        } else {
            std::uint32_t next = 0, nextType = 0;
            if (ReadHeader(&next, &nextType) && nextType == kMdat) {
                if (next < 8) return -1;
                Skip(static_cast<std::int64_t>(next) - 8);
            }
        }
        if (!ReadHeader(&size, &type)) return -1;
    }
    if (type != kMoov) return -1;
    // WalkMoov reads the atom header again itself, so the position goes back to it.
    Skip(-8);
    const std::int64_t consumed = WalkMoov();
    // The children must fill the atom exactly; leftover bytes, a child reaching past the end, or a
    // -1 all fail here.
    if (consumed != size) return -1;
    containerKind_ = kKindQuickTime;
    cachedVdoType_ = kVdoTypeQuickTime;
    return size;
}

std::int64_t MOVFileObj::WalkMoov() {
    std::uint32_t size = 0, type = 0;
    if (!ReadHeader(&size, &type) || type != kMoov) return -1;
    // No room for a child. Only the header counts as used, so an empty atom of 8 bytes passes and
    // one of 9 to 15 is refused by the caller.
    if (size < 16) return 8;
    std::int64_t consumed = 8;
    while (consumed + 8 <= size) {
        std::uint32_t child = 0, childType = 0;
        if (!ReadHeader(&child, &childType) || child < 8) return -1;
        Skip(-8);
        std::int64_t took = child;
        if (childType == kMvhd)
            took = ReadMvhd();
        else if (childType == kTrak)
            took = WalkTrak();
        else if (childType == kCmov)
            took = ReadCompressedMovie();
        else
            Skip(child);
        // Each reader must account for the whole child, or the next header would be read from the
        // wrong place.
        if (took != child) return -1;
        consumed += child;
    }
    return consumed;
}

std::int64_t MOVFileObj::ReadMvhd() {
    std::uint32_t size = 0, type = 0;
    if (!ReadHeader(&size, &type) || type != kMvhd || size < 8) return -1;
    std::int64_t consumed = 8;
    // After the 8-byte header, one pass covers 100 bytes: 12 skipped, time scale, duration, 80
    // skipped. The usual 108-byte atom gives one pass, since the second would need 116.
    for (std::int64_t k = 0; 16 + 100 * k <= size; ++k) {
        std::uint32_t scale = 0, duration = 0;
        if (!Skip(12) || !ReadU32(&scale) || !ReadU32(&duration)) return -1;
        // Whole seconds only.
        if (scale != 0) record_.Duration = static_cast<LONGLONG>(duration / scale) * 10000000;
        Skip(80);
        consumed += 100;
    }
    // Negative for an atom shorter than the pass just made, which brings the position back to its
    // declared end.
    Skip(size - consumed);
    return size;
}

std::int64_t MOVFileObj::WalkTrak() {
    std::uint32_t size = 0, type = 0;
    if (!ReadHeader(&size, &type) || type != kTrak || size < 8) return -1;
    std::int64_t walked = 8;
    if (size >= 16) {
        while (walked + 8 <= size) {
            std::uint32_t child = 0, childType = 0;
            if (!ReadHeader(&child, &childType) || child < 8) return -1;
            Skip(-8);
            if (childType == kTkhd) {
                if (ReadTkhd() != child) return -1;
                walked += child;
                // Nothing after the track header is needed; the rest of the track is skipped in
                // one step below.
                break;
            }
            Skip(child);
            walked += child;
        }
    }
    Skip(size - walked);
    return size;
}

std::int64_t MOVFileObj::ReadTkhd() {
    std::uint32_t size = 0, type = 0;
    // 92 is the 8-byte header, 76 bytes passed over, and width and height of 4 bytes each.
    if (!ReadHeader(&size, &type) || type != kTkhd || size < 92) return -1;
    Skip(76);
    // 16.16 fixed point: the whole part. The first track header with a
    // picture size gives it (a sound track's is 0).
    std::uint32_t w = 0, h = 0;
    if (!ReadU32(&w) || !ReadU32(&h)) return -1;
    if (record_.Width == 0) record_.Width = vdoInfo_.Width = w >> 16;
    if (record_.Height == 0) record_.Height = vdoInfo_.Height = h >> 16;
    // A track header has been read. GetVdoType and GetVdoInfo return this value, so a movie
    // without one fails there even if the walk succeeds.
    cachedResult_ = S_OK;
    Skip(static_cast<std::int64_t>(size) - 92);
    return size;
}

std::int64_t MOVFileObj::ReadCompressedMovie() {
    // An inflated header holds no second compressed one.
    if (inflated_) return -1;
    std::uint32_t size = 0, type = 0, dcomSize = 0, dcom = 0, compressor = 0, c = 0, cmvd = 0, u = 0;
    if (!ReadHeader(&size, &type) || type != kCmov || !ReadHeader(&dcomSize, &dcom) || dcom != kDcom ||
        !ReadU32(&compressor) || compressor != kZlib || !ReadHeader(&c, &cmvd) || cmvd != kCmvd ||
        !ReadU32(&u))
        return -1;
    // The compressed bytes must be in the file; the header is bounded.
    const std::int64_t left = current_->GetSize() - current_->Tell();
    // The chunk size c includes 12 bytes already read: its header and the inflated size u.
    // Checking against the bytes left and the fixed maximum comes before both buffers are
    // allocated.
    if (c < 12 || c - 12 > left || c - 12 > 0x7FFFFFFF || u > kMaxInflatedHeader) return -1;
    std::vector<Bytef> input(c - 12);
    std::vector<Bytef> output(static_cast<std::size_t>(u) + 16);
    if (!input.empty() && !audio::ReadExact(current_, input.data(), static_cast<int>(input.size())))
        return -1;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return -1;
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(output.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    const uLong produced = z.total_out;
    inflateEnd(&z);
    // Z_OK without the stream's end is accepted as well; only the bytes really produced are
    // walked.
    if (rc != Z_OK && rc != Z_STREAM_END) return -1;

    MemoryMediaStream header;
    if (header.Attach(output.data(), static_cast<std::int64_t>(produced)) != 0) return -1;
    // The inflated header lives in local memory, so current_ must point back to the outer stream
    // before this method returns, whatever the walk gave.
    MediaStream* const outer = current_;
    const std::int64_t resume = outer->Tell();
    current_ = &header;
    inflated_ = true;
    const std::int64_t walked = WalkTopLevel();
    inflated_ = false;
    current_ = outer;
    audio::SeekOk(current_, resume, SEEK_SET);
    if (walked < 0) return -1;
    // 8 bytes of the cmov header and 12 of dcom, plus the cmvd atom; WalkMoov compares this sum
    // with the cmov size.
    return 20 + static_cast<std::int64_t>(c);
}

HRESULT MOVFileObj::Parse() {
    // Set before the work, so a failed parse is not repeated either.
    parseRun_ = true;
    // ReadTkhd takes a size only while the record holds 0, so values of an earlier file must be
    // gone.
    record_ = {};
    vdoInfo_ = {};
    containerKind_ = 0;
    cachedVdoType_ = 0;
    file_ = std::make_unique<StdioMediaStream>();
    if (file_->Open(SrcLoc().c_str(), "rb") != 0) {
        file_.reset();
        return E_FAIL;
    }
    current_ = file_.get();
    return WalkTopLevel() < 0 ? E_FAIL : S_OK;
}

void MOVFileObj::ParseWhenNeeded() {
    if (!parseRun_) parseResult_ = Parse();
}

HRESULT MOVFileObj::GetContainerKind(DWORD* kind) {
    if (!kind) return E_POINTER;
    if (!parseRun_) {
        ParseWhenNeeded();
        // When this call starts the parse, the result of the whole walk replaces the one ReadTkhd
        // left.
        cachedResult_ = parseResult_;
    }
    if (SUCCEEDED(cachedResult_)) *kind = containerKind_;
    return cachedResult_;
}

HRESULT MOVFileObj::GetVdoType(DWORD* type, UINT) {
    if (!type) return E_POINTER;
    ParseWhenNeeded();
    if (FAILED(cachedResult_)) return cachedResult_;
    *type = cachedVdoType_;
    return cachedResult_;
}

// The information is copied even when the result is a failure; it then holds whatever the walk had
// reached, or zeros.
HRESULT MOVFileObj::GetVdoInfo(VTL_VdoInfo* info, UINT) {
    if (!info) return E_POINTER;
    ParseWhenNeeded();
    *info = vdoInfo_;
    return cachedResult_;
}

HRESULT MOVFileObj::GetMOVInfo(MOVRecord* info) {
    if (!info) return E_POINTER;
    ParseWhenNeeded();
    // Depends on the whole walk, not on a track header having been seen, unlike the video getters.
    if (FAILED(parseResult_)) return parseResult_;
    *info = record_;
    return S_OK;
}
