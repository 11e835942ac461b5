// The AVI object's RIFF/AVI parser and frame index.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "audio/audio_bytes.h"
#include "media/video/avi_obj.h"

namespace {

// The first character goes into the low byte, so a constant equals Le32 of the same four bytes in
// the file: "RIFF" gives 0x46464952. The unsigned char casts keep a character of 0x80 or more from
// spreading sign bits over the upper bytes.
constexpr DWORD FourCC(const char (&s)[5]) {
    return static_cast<DWORD>(static_cast<unsigned char>(s[0])) |
           static_cast<DWORD>(static_cast<unsigned char>(s[1])) << 8 |
           static_cast<DWORD>(static_cast<unsigned char>(s[2])) << 16 |
           static_cast<DWORD>(static_cast<unsigned char>(s[3])) << 24;
}

constexpr DWORD kRIFF = FourCC("RIFF"), kAVI = FourCC("AVI "), kLIST = FourCC("LIST"), kHdrl = FourCC("hdrl"),
                kAvih = FourCC("avih"), kStrl = FourCC("strl"), kStrh = FourCC("strh"),
                kStrf = FourCC("strf"), kJUNK = FourCC("JUNK"), kIndx = FourCC("indx"),
                kOdml = FourCC("odml"), kDmlh = FourCC("dmlh"), kMovi = FourCC("movi"),
                kIdx1 = FourCC("idx1"), kVids = FourCC("vids"), kAuds = FourCC("auds"),
                kIavs = FourCC("iavs");

// A chunk size of 2^31 or more would move the walk backwards on a 32-bit
// position; it ends the walk.
constexpr std::uint32_t kLargestChunk = 0x7FFFFFFF;

// Passed to ParseStrl to choose which stream header, format record and index table a stream list
// fills.
enum StrlKind { kVideoStrl, kAudioStrl, kDvStrl };

// The dwFlags bit of an idx1 entry that lets SeekToTime stop on it.
constexpr DWORD kKeyFrame = 0x10;

using audio::Le16;
using audio::Le32;

}  // namespace

// Judges by the last two characters, so the stream number in front does not matter: "00dc" and
// "01db" give 2 (picture), "01wb" gives 1 (sound), "LIST" gives 4 and the rest 8. The values 1 and
// 2 are also the bits of indxFlags_, which ReadIndexedChunk tests by kind.
int ClassifyAVIChunkId(DWORD ckid) {
    if (ckid == kLIST) return 4;
    const char c2 = static_cast<char>(ckid >> 16), c3 = static_cast<char>(ckid >> 24);
    if (c2 == 'd' && (c3 == 'c' || c3 == 'b')) return 2;
    if (c2 == 'w' && c3 == 'b') return 1;
    return 8;
}

// ---------------------------------------------------------------------------
// Reading

bool AVIFileObj::Read(void* to, std::int64_t n) {
    // The stream takes its length as an int, hence the upper bound. A short read counts as a
    // failure, though part of the buffer may be filled by then.
    if (!file_ || n < 0 || n > 0x7FFFFFFF) return false;
    return file_->Read(to, static_cast<int>(n)) == n;
}

bool AVIFileObj::ReadU32(DWORD* v) {
    BYTE b[4];
    if (!Read(b, 4)) return false;
    *v = Le32(b);
    return true;
}

std::int64_t AVIFileObj::Tell() { return file_ ? file_->Tell() : -1; }

// A negative target, such as one worked out from a small index offset, lands on the start of the
// file.
void AVIFileObj::SeekTo(std::int64_t at) {
    if (file_) file_->Seek(at < 0 ? 0 : at, SEEK_SET);
}

std::int64_t AVIFileObj::FileSize() {
    // Asked once per open file: -1 means not known yet, and CloseFile sets it back so that the
    // next file does not inherit the old size.
    if (fileSize_ < 0 && file_) fileSize_ = file_->GetSize();
    return fileSize_;
}

// Looks at the next chunk and returns to where it began, so callers can decide before they consume
// anything. Eight bytes are enough for a chunk to be present; the list type needs all twelve, and
// a LIST cut off before that matches none of the list types the parsers ask for.
AVIFileObj::ChunkHead AVIFileObj::PeekChunk() {
    ChunkHead h;
    const std::int64_t at = Tell();
    BYTE b[12];
    const int got = file_ ? file_->Read(b, 12) : 0;
    if (got >= 8) {
        h.id = Le32(b);
        h.size = Le32(b + 4);
        h.present = true;
        if (h.id == kLIST && got == 12) h.listType = Le32(b + 8);
    }
    SeekTo(at);
    return h;
}

bool AVIFileObj::ExpectId(DWORD id) {
    DWORD got = 0;
    if (!ReadU32(&got)) return false;
    if (got == id) return true;
    // Undoes the four bytes just read, so the caller can try another id at the same place.
    SeekTo(Tell() - 4);
    return false;
}

// A chunk of the id: its first `room` bytes into `to` (the rest cleared),
// the position then at its end. False, stepped back, for another id.
bool AVIFileObj::ReadChunkInto(DWORD id, void* to, std::size_t room, std::size_t* got) {
    if (!ExpectId(id)) return false;
    DWORD size = 0;
    if (!ReadU32(&size) || size > kLargestChunk) return false;
    const std::int64_t start = Tell();
    // Cleared before the read, so the fields that a short chunk lacks come out as 0 instead of
    // stack contents.
    std::memset(to, 0, room);
    const std::size_t n = std::min<std::size_t>(room, size);
    if (!Read(to, static_cast<std::int64_t>(n))) return false;
    if (got) *got = n;
    // Moves by the declared size, not by what was copied. A 1064-byte strf read into 40 bytes of
    // room still leaves the position 1064 bytes after its start, past the colour table.
    SeekTo(start + size);
    return true;
}

// ---------------------------------------------------------------------------
// Open and parse

int AVIFileObj::OpenFile() {
    // One attempt counts for all calls while openTried_ is set, failed ones included, so a missing
    // file is not opened again by each request.
    if (openTried_) return openResult_;
    openTried_ = true;
    CloseFile();
    auto stream = std::make_unique<StdioMediaStream>();
    openResult_ = stream->Open(SrcLoc().c_str(), "rb") == 0 ? 0 : -1;
    // The stream is kept only after a successful open; otherwise file_ stays null, which Read,
    // Tell and SeekTo check for.
    if (openResult_ == 0) file_ = std::move(stream);
    return openResult_;
}

void AVIFileObj::CloseFile() {
    file_.reset();
    fileSize_ = -1;
}

void AVIFileObj::FreeIndexTables() {
    idx1_.clear();
    idx1_.shrink_to_fit();
    hasIdx1_ = false;
    // The position is an index into idx1_, so it must go back to 0 together with the table.
    position_ = 0;
    for (auto* t : {&dvIndx_, &videoIndx_, &audioIndx_}) {
        t->clear();
        t->shrink_to_fit();
    }
}

void AVIFileObj::SeekToMovi() { SeekTo(moviPosition_); }

void AVIFileObj::ReadAvih(std::uint32_t size) {
    avihSize_ = size;
    BYTE b[56] = {};
    const std::int64_t start = Tell();
    // At most 56 bytes are taken, and a shorter header leaves the remaining fields 0. When the
    // read fails avih_ stays as LoadAVIInfo cleared it, so dwStreams is 0 and ParseHdrl stops
    // there.
    if (!Read(b, std::min<std::uint32_t>(size, 56))) return;
    // Fills fourteen DWORDs in a row through one pointer. This depends on the structure holding
    // them in file order without gaps; adding or moving a member would shift the values.
    DWORD* f = &avih_.dwMicroSecPerFrame;
    for (int i = 0; i < 14; ++i) f[i] = Le32(b + 4 * i);
    SeekTo(start + size);
}

bool AVIFileObj::ReadStrh(AVIStreamHeader* h) {
    // The full header: 16 bytes of type, handler, flags, priority and language, eight DWORDs up to
    // byte 48, then a rectangle of four 16-bit values. A 48-byte header without the rectangle is
    // accepted and gives a zero rectangle.
    BYTE b[56];
    if (!ReadChunkInto(kStrh, b, sizeof b)) return false;
    std::memcpy(h->fccType, b, 4);
    std::memcpy(h->fccHandler, b + 4, 4);
    h->dwFlags = Le32(b + 8);
    h->wPriority = Le16(b + 12);
    h->wLanguage = Le16(b + 14);
    // The eight DWORDs from dwInitialFrames on must stay adjacent and in file order, as in
    // ReadAvih.
    DWORD* d = &h->dwInitialFrames;
    for (int i = 0; i < 8; ++i) d[i] = Le32(b + 16 + 4 * i);
    for (int i = 0; i < 4; ++i) h->rcFrame[i] = static_cast<std::int16_t>(Le16(b + 48 + 2 * i));
    return true;
}

// The OpenDML index of a stream: its entry words, as many as the chunk and
// the file hold.
void AVIFileObj::ReadIndx(std::vector<DWORD>* table, std::int64_t listEnd) {
    if (!ExpectId(kIndx)) return;
    DWORD size = 0;
    if (!ReadU32(&size) || size > kLargestChunk) return;
    const std::int64_t start = Tell();
    const std::int64_t end = start + size;
    BYTE h[24];
    if (size >= 24 && Read(h, 24)) {
        const std::uint64_t longs = Le16(h);
        const std::uint64_t entries = Le32(h + 4);
        // The bytes really available for entries after the 24-byte index header, limited by the
        // chunk, the stream list and the file. This keeps a false entry count from deciding the
        // size of the allocation. With 4 words for each of 2 entries 8 words are wanted, but a
        // 40-byte chunk leaves 16 bytes, so 4 are kept.
        const std::int64_t room = std::min<std::int64_t>(std::min(end, listEnd), FileSize()) - (start + 24);
        const std::uint64_t words =
            std::min<std::uint64_t>(longs * entries, room > 0 ? static_cast<std::uint64_t>(room) / 4 : 0);
        // Sized and zeroed before the read, so a failed read leaves zero words, not a shorter
        // table.
        table->assign(words, 0);
        std::vector<BYTE> raw(words * 4);
        if (!raw.empty() && Read(raw.data(), static_cast<std::int64_t>(raw.size())))
            for (std::size_t i = 0; i < words; ++i) (*table)[i] = Le32(raw.data() + 4 * i);
    }
    // Whatever was understood of the index, the walk goes on at the chunk's declared end.
    SeekTo(end);
}

// Returns false without moving when the next chunk is not a stream list. ParseHdrl relies on this:
// it asks for a second stream without knowing whether there is one.
bool AVIFileObj::ParseStrl(int kind) {
    const ChunkHead list = PeekChunk();
    if (!list.present || list.id != kLIST || list.listType != kStrl || list.size > kLargestChunk)
        return false;
    const std::int64_t listStart = Tell();
    // A list's size counts everything after the size field, including the four-byte list type, so
    // the end is 8 bytes plus the size from its start, while the first inner chunk begins at 12.
    const std::int64_t end = listStart + 8 + list.size;
    SeekTo(listStart + 12);
    AVIStreamHeader* strh = kind == kVideoStrl ? &videoStrh_ : kind == kAudioStrl ? &audioStrh_ : &dvStrh_;
    ReadStrh(strh);
    if (kind == kVideoStrl) {
        // The 40 bytes of a bitmap header. Width and height are signed, and a negative height is
        // kept here for LoadAVIInfo to turn round.
        BYTE b[40];
        if (ReadChunkInto(kStrf, b, sizeof b)) {
            videoStrf_.biSize = Le32(b);
            videoStrf_.biWidth = static_cast<LONG>(Le32(b + 4));
            videoStrf_.biHeight = static_cast<LONG>(Le32(b + 8));
            videoStrf_.biPlanes = Le16(b + 12);
            videoStrf_.biBitCount = Le16(b + 14);
            videoStrf_.biCompression = Le32(b + 16);
            videoStrf_.biSizeImage = Le32(b + 20);
            videoStrf_.biXPelsPerMeter = static_cast<LONG>(Le32(b + 24));
            videoStrf_.biYPelsPerMeter = static_cast<LONG>(Le32(b + 28));
            videoStrf_.biClrUsed = Le32(b + 32);
            videoStrf_.biClrImportant = Le32(b + 36);
        }
    } else if (kind == kAudioStrl) {
        // An 18-byte wave format with room for 32 bytes of extra data. The array audioStrf_.extra
        // must not be larger than those 32, or the copy below would read past b.
        BYTE b[18 + 32];
        std::size_t got = 0;
        if (PeekChunk().id == kStrf && ReadChunkInto(kStrf, b, sizeof b, &got)) {
            audioStrf_.wFormatTag = Le16(b);
            audioStrf_.nChannels = Le16(b + 2);
            audioStrf_.nSamplesPerSec = Le32(b + 4);
            audioStrf_.nAvgBytesPerSec = Le32(b + 8);
            audioStrf_.nBlockAlign = Le16(b + 12);
            audioStrf_.wBitsPerSample = Le16(b + 14);
            // The plain 16-byte format has no cbSize field; cbSize and extra then stay 0. With a
            // longer chunk, extra bytes it does not hold are 0 because ReadChunkInto cleared b.
            if (got > 16) {
                audioStrf_.cbSize = Le16(b + 16);
                std::memcpy(audioStrf_.extra, b + 18, sizeof audioStrf_.extra);
            }
        }
    } else {
        BYTE b[32];
        if (ReadChunkInto(kStrf, b, sizeof b))
            for (int i = 0; i < 8; ++i) dvInfo_[i] = Le32(b + 4 * i);
    }
    // Then, while the list has room, padding and the stream's OpenDML index.
    std::vector<DWORD>* indx = kind == kVideoStrl ? &videoIndx_ : kind == kAudioStrl ? &audioIndx_ : &dvIndx_;
    // Needs room for a whole chunk header. Each pass moves on by at least those 8 bytes, so the
    // loop ends even with chunks of size 0.
    while (Tell() + 8 <= end) {
        const ChunkHead next = PeekChunk();
        if (!next.present || next.size > kLargestChunk) break;
        if (next.id == kJUNK) {
            SeekTo(Tell() + 8 + next.size);
        } else if (next.id == kIndx) {
            ReadIndx(indx, end);
            // Notes that this kind of stream has an OpenDML index; ReadIndexedChunk then takes the
            // idx1 offsets of that kind as file positions.
            if (kind == kVideoStrl) indxFlags_ |= 2;
            if (kind == kAudioStrl) indxFlags_ |= 1;
        } else {
            break;
        }
    }
    // The declared size decides where the next chunk starts.
    SeekTo(end);
    return true;
}

// Expects the position just after the 12-byte RIFF header. If the header list is not there,
// nothing moves and the walk in ParseRiff handles the chunk like any other.
void AVIFileObj::ParseHdrl() {
    const ChunkHead list = PeekChunk();
    if (!list.present || list.id != kLIST || list.listType != kHdrl || list.size > kLargestChunk) return;
    const std::int64_t end = Tell() + 8 + list.size;
    SeekTo(Tell() + 12);
    const ChunkHead avih = PeekChunk();
    if (avih.id != kAvih || avih.size > kLargestChunk) return;
    SeekTo(Tell() + 8);
    ReadAvih(avih.size);
    // Without streams the rest is left to the top-level walk.
    if (avih_.dwStreams < 1) return;

    // The first stream's type: LIST, size, "strl", "strh", size, fccType.
    BYTE ahead[24];
    // The look ahead must be undone, because ParseStrl reads the same list from its first byte.
    const std::int64_t at = Tell();
    DWORD type = 0;
    if (Read(ahead, sizeof ahead)) type = Le32(ahead + 20);
    SeekTo(at);
    // In this layout one stream carries both picture and sound, so there is a single stream list,
    // and layout_ makes LoadAVIInfo take its values from dvStrh_.
    if (type == kIavs) {
        ParseStrl(kDvStrl);
        layout_ = 1;
    } else if (type == kVids) {
        // The first stream's type settles the order of the two lists. In a file without sound the
        // second call finds no stream list and changes nothing.
        ParseStrl(kVideoStrl);
        ParseStrl(kAudioStrl);
    } else if (type == kAuds) {
        ParseStrl(kAudioStrl);
        ParseStrl(kVideoStrl);
    }
    frameDurationMicros_ = avih_.dwMicroSecPerFrame;

    // One more chunk (the OpenDML list, or anything else passed over), and
    // once more anything; then the list's end.
    for (int i = 0; i < 2 && Tell() + 8 <= end; ++i) {
        const ChunkHead next = PeekChunk();
        if (!next.present || next.size > kLargestChunk) break;
        const std::int64_t at = Tell();
        if (i == 0 && next.id == kLIST && next.listType == kOdml) {
            SeekTo(at + 12);
            BYTE dmlh[4];
            if (ReadChunkInto(kDmlh, dmlh, sizeof dmlh)) odmlTotalFrames_ = Le32(dmlh);
        }
        // Counted from the chunk's own start, so it does not matter how far the OpenDML branch
        // read.
        SeekTo(at + 8 + next.size);
    }
    SeekTo(end);
}

void AVIFileObj::ReadIdx1(std::uint32_t size) {
    // Set before any entry is read: an idx1 chunk that is empty or cut short still counts as
    // present, with an empty table.
    hasIdx1_ = true;
    const std::int64_t start = Tell();
    // Entries of 16 bytes while fewer than `size` bytes are read, as many as
    // the file holds.
    const std::uint64_t wanted = (static_cast<std::uint64_t>(size) + 15) / 16;
    // The count is rounded up, then limited by the file: a size of 40 asks for 3 entries, but if
    // only 40 bytes are left just 2 whole ones fit. This also bounds the buffer by the real file
    // size.
    const std::int64_t left = FileSize() - start;
    const std::uint64_t fit = left > 0 ? static_cast<std::uint64_t>(left) / 16 : 0;
    const std::uint64_t count = std::min(wanted, fit);
    std::vector<BYTE> raw(count * 16);
    if (count == 0 || !Read(raw.data(), static_cast<std::int64_t>(raw.size()))) return;
    idx1_.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const BYTE* e = raw.data() + 16 * i;
        idx1_[i] = {Le32(e), Le32(e + 4), Le32(e + 8), Le32(e + 12)};
    }
}

// Succeeds once the RIFF and AVI words are right, even when no movi list or index follows; the
// callers see that from moviPosition_ and hasIdx1_. The RIFF size is read to get past it and is
// not used.
bool AVIFileObj::ParseRiff() {
    SeekTo(0);
    DWORD riff = 0, size = 0, form = 0;
    if (!ReadU32(&riff) || !ReadU32(&size) || !ReadU32(&form) || riff != kRIFF || form != kAVI) return false;
    ParseHdrl();
    for (;;) {
        const ChunkHead c = PeekChunk();
        if (!c.present || c.size > kLargestChunk) break;
        const std::int64_t at = Tell();
        if (c.id == kIdx1) {
            SeekTo(at + 8);
            ReadIdx1(c.size);
            // The walk ends with the index, so chunks after it are not looked at.
            break;
        }
        // Points just past the word "movi", at the first chunk of data. If there are several such
        // lists before the index, the last one counts.
        if (c.id == kLIST && c.listType == kMovi) moviPosition_ = at + 12;
        SeekTo(at + 8 + c.size);
    }
    return true;
}

HRESULT AVIFileObj::LoadAVIInfo() {
    if (OpenFile() != 0) return E_FAIL;
    // Everything the parser fills is cleared first, since it skips chunks that are absent and
    // their members would otherwise keep values of an earlier load.
    FreeIndexTables();
    indxFlags_ = 0;
    avihSize_ = 0;
    avih_ = {};
    dvStrh_ = videoStrh_ = audioStrh_ = {};
    videoStrf_ = {};
    audioStrf_ = {};
    std::memset(dvInfo_, 0, sizeof dvInfo_);
    odmlTotalFrames_ = 0;
    moviPosition_ = 0;
    if (!ParseRiff()) return E_FAIL;
    SeekToMovi();

    system_.fcc = kAvih;
    system_.dwSize = avihSize_;
    const DWORD* from = &avih_.dwMicroSecPerFrame;
    DWORD* to = &system_.dwMicroSecPerFrame;
    // Both structures must hold the same eight DWORDs in the same order from dwMicroSecPerFrame
    // on.
    for (int i = 0; i < 8; ++i) to[i] = from[i];
    std::memcpy(system_.dwReserved, avih_.dwReserved, sizeof system_.dwReserved);

    if (layout_ == 1) {
        std::memcpy(video_.fccHandler, dvStrh_.fccHandler, 4);
        video_.nScale = dvStrh_.dwScale;
        video_.nRate = dvStrh_.dwRate;
        video_.nLength = dvStrh_.dwLength;
        video_.nSuggestedBufferSize = dvStrh_.dwSuggestedBufferSize;
        video_.Width = avih_.dwWidth;
        video_.Height = avih_.dwHeight;
        // A DV file may leave its picture size out of the main header. The standard sizes then
        // apply: 720x576 for a rate of 25, 720x480 for another one.
        if (video_.Width == 0 && video_.Height == 0) {
            video_.Width = 720;
            video_.Height = video_.nRate == 25 ? 576 : 480;
        }
    } else {
        std::memcpy(video_.fccHandler, videoStrh_.fccHandler, 4);
        video_.nScale = videoStrh_.dwScale;
        video_.nRate = videoStrh_.dwRate;
        video_.nLength = videoStrh_.dwLength;
        video_.nSuggestedBufferSize = videoStrh_.dwSuggestedBufferSize;
        // Rounded to 100 ns; a product beyond 64 bits is the largest value.
        const double duration =
            videoStrh_.dwRate == 0
                ? 0
                : static_cast<double>(videoStrh_.dwLength) * videoStrh_.dwScale * 1e7 / videoStrh_.dwRate + 0.5;
        // For 300 frames at 30000/1001 the product is 100100000, or 10.01 seconds. The limit of
        // 9.2e18 lies just under the largest 64-bit value, because converting a double beyond the
        // range is undefined.
        video_.Duration = duration < 9.2e18 ? static_cast<LONGLONG>(duration) : std::numeric_limits<LONGLONG>::max();
        // The reverse of FourCC: the low byte becomes the first character.
        for (int i = 0; i < 4; ++i)
            video_.fccCompression[i] = static_cast<char>(videoStrf_.biCompression >> (8 * i));
        video_.Width = static_cast<DWORD>(videoStrf_.biWidth);
        // A negative biHeight means top-down rows (uncompressed RGB); the
        // picture is as high as its magnitude (-120 read 4294967176). The
        // segment's default block keeps the signed value.
        video_.Height = static_cast<DWORD>(std::abs(static_cast<std::int64_t>(videoStrf_.biHeight)));
        // Goes through a signed 16-bit value, so 0x8000 and above are sign-extended: 0xFFFF
        // becomes 0xFFFFFFFF.
        audio_.dwChannels = static_cast<DWORD>(static_cast<std::int16_t>(audioStrf_.nChannels));
        audio_.dwBitsPerSample = static_cast<DWORD>(static_cast<std::int16_t>(audioStrf_.wBitsPerSample));
        audio_.dwSamplesPerSec = audioStrf_.nSamplesPerSec;
        audio_.wFormatTag = audioStrf_.wFormatTag;
        audio_.dwAvgBytesPerSec = audioStrf_.nAvgBytesPerSec;
        FileInfoData fileInfo;
        // The record itself is not used here; its failure ends the load before any result is
        // marked good.
        if (FAILED(GetFileInfo(&fileInfo))) return E_FAIL;
    }
    // Microseconds to units of 100 ns: 40000 becomes 400000. The cast comes first so that the
    // product is formed in 64 bits.
    video_.AvgTimePerFrame = static_cast<LONGLONG>(avih_.dwMicroSecPerFrame) * 10;
    vdoInfo_.AvgTimePerFrame = video_.AvgTimePerFrame;
    vdoInfo_.Width = system_.dwWidth = video_.Width;
    vdoInfo_.Height = system_.dwHeight = video_.Height;
    if (video_.Width == 0 || video_.Height == 0) return E_FAIL;
    // Set last, so an earlier failure leaves these results and flags untouched, although some of
    // the records may already be filled.
    infoResult_ = systemResult_ = videoResult_ = audioResult_ = S_OK;
    parsedOk_ = true;
    segmentParsed_ = true;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Frame index

HRESULT AVIFileObj::SeekToTime(std::uint32_t milliseconds) {
    // Chooses between the last key frame before the target and the first one at or after it,
    // whichever is nearer. Times count from 1: with 40 ms frames and key frames at pictures 1 and
    // 11, they stand at 40 and 440 ms. A target of 200 is 160 from the first and 240 from the
    // second, so picture 1 wins; a target of 300 selects picture 11.
    if (!hasIdx1_) return E_FAIL;
    const double target = milliseconds;
    const double frame = frameDurationMicros_ * 0.001;
    double running = 0;
    // With no key frame before the target, the table's start at time 0 is the earlier candidate; a
    // target of 0 therefore gives entry 0.
    std::size_t count = 0, keptCount = 0, keptEntry = 0, stop = idx1_.size();
    bool stopped = false;
    for (std::size_t i = 0; i < idx1_.size(); ++i) {
        if (ClassifyAVIChunkId(idx1_[i].ckid) != 2) continue;
        ++count;
        running = static_cast<double>(count) * frame;
        const bool key = (idx1_[i].dwFlags & kKeyFrame) != 0;
        if (running < target) {
            if (key) {
                keptEntry = i;
                keptCount = count;
            }
        } else if (key) {
            stop = i;
            stopped = true;
            break;
        }
    }
    // Off the end: the stop is the table's end at the last video entry's time.
    const double stopTime = stopped ? running : static_cast<double>(count) * frame;
    const double d1 = std::fabs(target - static_cast<double>(keptCount) * frame);
    const double d2 = std::fabs(stopTime - target);
    // A tie goes to the later candidate. That may be the table's size, one past the last entry, so
    // users of position_ must compare it with the size first.
    position_ = d1 < d2 ? keptEntry : stop;
    return S_OK;
}

// Leaves position_ on the entry it finds, so a second call gives the same one until
// ReadIndexedChunk moves on. It returns 2 for a picture entry, -1 without a usable index and -2
// when none is left, with position_ then at the end.
int AVIFileObj::FindNextVideoEntry() {
    if (!hasIdx1_ || idx1_.empty()) return -1;
    for (; position_ < idx1_.size(); ++position_)
        if (ClassifyAVIChunkId(idx1_[position_].ckid) == 2) return 2;
    return -2;
}

std::int64_t AVIFileObj::GetEntrySize() const {
    // Does not move, so it can size a buffer before ReadIndexedChunk. The 64-bit result keeps a
    // length of 0xFFFFFFFF apart from -1.
    if (!hasIdx1_ || position_ >= idx1_.size()) return -1;
    return idx1_[position_].dwChunkLength;
}

HRESULT AVIFileObj::ReadIndexedChunk(AVIChunkRead* chunk) {
    if (!hasIdx1_ || !chunk || position_ >= idx1_.size()) return E_FAIL;
    // Moves on before anything can go wrong, so an entry that is neither picture nor sound, or
    // that cannot be read, does not hold up the caller. Such entries give S_OK with length 0.
    const AVIIndexEntry& e = idx1_[position_++];
    const int kind = ClassifyAVIChunkId(e.ckid);
    chunk->length = 0;
    if (kind != 1 && kind != 2) return S_OK;
    // Otherwise offsets count from the word "movi", 4 bytes before moviPosition_. With
    // moviPosition_ 2060, an offset of 4 means the chunk header at 2060 and its data at 2068.
    const bool absolute = (indxFlags_ & (kind == 2 ? 2 : 1)) != 0;
    const std::int64_t at =
        absolute ? e.dwChunkOffset : static_cast<std::int64_t>(e.dwChunkOffset) + moviPosition_ - 4;
    SeekTo(at + 8);
    // Never more than the record holds.
    const std::int64_t n = std::min<std::int64_t>(e.dwChunkLength, std::max(chunk->capacity, 0));
    if (n > 0 && chunk->data && !Read(chunk->data, n)) return S_OK;
    // The length is reported only when the whole chunk fits. With a capacity of 1000 and a chunk
    // of 1500, the first 1000 bytes are copied but the length stays 0. Without a data pointer the
    // length is still given and nothing is read.
    if (e.dwChunkLength <= static_cast<DWORD>(std::max(chunk->capacity, 0)))
        chunk->length = static_cast<std::int32_t>(e.dwChunkLength);
    return S_OK;
}
