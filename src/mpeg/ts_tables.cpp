// The program association and program map tables of a transport stream,
// each read from a single packet.
#include <algorithm>

#include "base/exceptions.h"
#include "mpeg/system_parser.h"

namespace {

// A packet is 4 header bytes and 184 of payload. The scans below rely on how far
// ReadTSPacketHeader has read: one byte after a missed sync byte, so 187 more reach the next
// packet, and four after a good header, so 184 do.
constexpr int kTsPacket = 188;

bool IsVideoType(std::uint32_t t) { return t == 1 || t == 2 || t == 27; }
bool IsAudioType(std::uint32_t t) { return t == 3 || t == 4 || t == 15 || t == 129; }

}  // namespace

// The division drops a partial packet at the end: 1000 bytes from the first sync byte on give 5
// packets, and the last 60 bytes are ignored.
std::int64_t MPEGSystemParser::PacketCount() const {
    // Packet counts are 64-bit: a 4 GiB file has more than 2^32 / 188 packets.
    return size_ > firstSyncOffset_ ? (size_ - firstSyncOffset_) / kTsPacket : 0;
}

// On a wrong sync byte the other fields keep the values of the packet before, so a caller must
// test the result before it looks at them.
HRESULT MPEGSystemParser::ReadTSPacketHeader(TSPacketHeader* header) {
    header->syncByte = static_cast<std::uint32_t>(ReadByte());
    if (header->syncByte != 0x47) return E_FAIL;
    const std::uint32_t h = ReadWord16();
    header->transportErrorIndicator = (h >> 15) & 1;
    header->payloadUnitStartIndicator = (h >> 14) & 1;
    header->transportPriority = (h >> 13) & 1;
    header->pid = h & 0x1FFF;
    const std::uint32_t b = static_cast<std::uint32_t>(ReadByte());
    header->transportScramblingControl = (b >> 6) & 3;
    header->adaptationFieldControl = (b >> 4) & 3;
    header->continuityCounter = b & 15;
    return S_OK;
}

namespace {

// Bytes of a packet's payload left after its header, adaptation field and
// pointer_field; -1 when the adaptation field does not fit the packet.
int SectionRoom(MPEGSystemParser* p, const TSPacketHeader& h) {
    // With an adaptation field length of 7 and a section starting in the packet, 184 - 8 - 1
    // leaves 175 bytes.
    int room = 184;
    if (h.adaptationFieldControl & 2) {
        const int length = p->ReadByte();
        if (length > 183) return -1;
        p->SeekTo(p->Tell() + length);
        room -= 1 + length;
    }
    // No payload gives 0 rather than -1: ParsePAT accepts such a packet as a table without
    // programs, while ParsePMT refuses it.
    if (!(h.adaptationFieldControl & 1)) return 0;
    if (h.payloadUnitStartIndicator) {
        if (room < 1) return -1;
        p->ReadByte();
        room -= 1;
    }
    return room;
}

}  // namespace

HRESULT MPEGSystemParser::ParsePAT() {
    // E_NOTIMPL means that no table has been met yet. It is also a failure code, so the getters
    // fail on it and the next call searches again; once a table packet is found, its result, good
    // or bad, is kept.
    if (patResult_ != E_NOTIMPL) return patResult_;
    const std::int64_t packets = PacketCount();
    std::int64_t n = firstPatPacket_;
    if (n >= packets || !SeekTo(firstSyncOffset_ + n * kTsPacket)) return patResult_;
    TSPacketHeader h{};
    for (;; ++n) {
        if (n >= packets) return patResult_;
        if (FAILED(ReadTSPacketHeader(&h))) {
            SeekTo(Tell() + 187);
            continue;
        }
        // A damaged packet is never taken as the table.
        if (h.pid == 0 && !h.transportErrorIndicator) break;
        SeekTo(Tell() + 184);
    }
    const std::int64_t packetEnd = firstSyncOffset_ + (n + 1) * kTsPacket;
    firstPatPacket_ = n;
    // Set ahead of the checks: a table with no payload, or with a length that does not divide into
    // programs, counts as read and leaves programs_ empty.
    patResult_ = S_OK;
    const int room = SectionRoom(this, h);
    if (room < 0) {
        patResult_ = E_FAIL;
        return patResult_;
    }
    if (room > 0) {
        hasVideoCache_ = 0;
        audioCountCache_ = 0;
        if (room < 3) {
            patResult_ = E_FAIL;
            return patResult_;
        }
        ReadByte();  // table_id
        const int sectionLength = static_cast<int>(ReadWord16() & 0x3FF);
        if (3 + sectionLength > room) {
            patResult_ = E_FAIL;
            return patResult_;
        }
        // Nine bytes are fixed: five between the length and the first program, and four of CRC at
        // the end. Each program takes four, so a length of 17 gives two.
        if (sectionLength >= 9 && (sectionLength - 9) % 4 == 0) {
            SeekTo(Tell() + 5);
            const int count = (sectionLength - 9) / 4;
            programs_.assign(count, MPEGProgramEntry{});
            // The two vectors share their index; E_NOTIMPL marks a program whose map is still to
            // be read.
            pmtParsed_.assign(count, E_NOTIMPL);
            for (MPEGProgramEntry& p : programs_) {
                p.programNumber = ReadWord16();
                p.pmtPid = ReadWord16() & 0x1FFF;
            }
        }
    }
    // The later table: the third repetition after the first, or the last.
    SeekTo(packetEnd);
    // laterPatPacket_ is where ParsePMT's search ends. Tables in packets 0, 40, 80, 120 and 160
    // give 120; with those in 0 and 40 alone it is 40. Without a repetition it stays 0, and
    // ParsePMT then fails.
    int seen = 0;
    for (std::int64_t k = n + 1; k < packets && seen < 3; ++k) {
        if (FAILED(ReadTSPacketHeader(&h))) {
            SeekTo(Tell() + 187);
            continue;
        }
        if (h.pid == 0 && !h.transportErrorIndicator) {
            laterPatPacket_ = k;
            ++seen;
        }
        SeekTo(Tell() + 184);
    }
    return patResult_;
}

HRESULT MPEGSystemParser::ParsePMT(int pmtPid, int* programIndex) {
    if (FAILED(ParsePAT())) return E_FAIL;
    if (laterPatPacket_ <= firstPatPacket_) return E_FAIL;
    // The search starts again from the first PAT even for a program already parsed, so a call
    // moves the reader; a caller in the middle of a walk must seek back.
    if (!SeekTo(firstSyncOffset_ + firstPatPacket_ * kTsPacket)) return E_FAIL;
    TSPacketHeader h{};
    std::int64_t n = firstPatPacket_;
    for (;; ++n) {
        if (n >= laterPatPacket_) return E_FAIL;
        if (FAILED(ReadTSPacketHeader(&h))) {
            SeekTo(Tell() + 187);
            continue;
        }
        if (static_cast<int>(h.pid) == pmtPid && !h.transportErrorIndicator) break;
        SeekTo(Tell() + 184);
    }
    const int room = SectionRoom(this, h);
    if (room <= 0) return E_FAIL;
    int index = -1;
    for (std::size_t i = 0; i < programs_.size(); ++i) {
        if (static_cast<int>(programs_[i].pmtPid) == pmtPid) {
            index = static_cast<int>(i);
            break;
        }
    }
    if (index < 0) return E_FAIL;
    if (programIndex) *programIndex = index;
    if (pmtParsed_[index] == S_OK) return S_OK;
    MPEGProgramEntry& entry = programs_[index];
    entry.pmtPacketIndex = n;
    entry.videoCount = entry.audioCount = 0;
    if (room < 3 || ReadByte() != 2) return E_FAIL;
    const int sectionLength = static_cast<int>(ReadWord16() & 0x3FF);
    // The section and every length in it must fit the packet.
    if (3 + sectionLength > room || sectionLength < 13) return E_FAIL;
    SeekTo(Tell() + 7);
    const int programInfoLength = static_cast<int>(ReadWord16() & 0x3FF);
    // The 13 bytes are 9 from program_number to program_info_length and 4 of CRC. A section length
    // of 28 with 5 bytes of program descriptors leaves 10: two streams without descriptors of
    // their own.
    int left = sectionLength - programInfoLength - 13;
    if (left < 0) return E_FAIL;
    SeekTo(Tell() + programInfoLength);
    std::vector<MPEGPMTStreamEntry> streams;
    streams.reserve(left / 5);
    std::uint32_t video = 0, audio = 0;
    while (left >= 5) {
        MPEGPMTStreamEntry s;
        s.streamType = static_cast<std::uint32_t>(ReadByte());
        s.elementaryPid = ReadWord16() & 0x1FFF;
        const int esInfoLength = static_cast<int>(ReadWord16() & 0xFFF);
        left -= 5;
        // Tested before the seek, so that a damaged length cannot carry the reads out of the
        // section.
        if (esInfoLength > left) return E_FAIL;
        SeekTo(Tell() + esInfoLength);
        left -= esInfoLength;
        if (IsVideoType(s.streamType)) ++video;
        if (IsAudioType(s.streamType)) ++audio;
        streams.push_back(s);
    }
    // The list is built aside and moved in at the end, so a failure half-way leaves no partial
    // stream list in the entry.
    entry.streams = std::move(streams);
    entry.streamCount = static_cast<std::uint32_t>(entry.streams.size());
    entry.videoCount = video;
    entry.audioCount = audio;
    pmtParsed_[index] = S_OK;
    return S_OK;
}

HRESULT MPEGSystemParser::GetPATPositions(std::int64_t* first, std::int64_t* later) {
    const HRESULT hr = ParsePAT();
    if (FAILED(hr)) return hr;
    if (first) *first = firstPatPacket_;
    if (later) *later = laterPatPacket_;
    return hr;
}

HRESULT MPEGSystemParser::GetProgramCount(int* count) {
    const HRESULT hr = ParsePAT();
    if (FAILED(hr)) return hr;
    if (count) *count = static_cast<int>(programs_.size());
    return hr;
}

HRESULT MPEGSystemParser::GetProgram(int* programNumber, int* pmtPid, int index) {
    const HRESULT hr = ParsePAT();
    if (FAILED(hr)) return hr;
    // An index out of range returns success with the outputs untouched, so the caller must keep it
    // below GetProgramCount.
    if (index < 0 || static_cast<std::size_t>(index) >= programs_.size()) return hr;
    if (programNumber) *programNumber = static_cast<int>(programs_[index].programNumber);
    if (pmtPid) *pmtPid = static_cast<int>(programs_[index].pmtPid);
    return hr;
}

HRESULT MPEGSystemParser::GetProgramInfo(int* streamCount, std::int64_t* pmtPacket, int* videoCount,
                                         int* audioCount, int pmtPid) {
    int index = 0;
    const HRESULT hr = ParsePMT(pmtPid, &index);
    if (FAILED(hr)) return hr;
    const MPEGProgramEntry& p = programs_[index];
    if (streamCount) *streamCount = static_cast<int>(p.streamCount);
    if (pmtPacket) *pmtPacket = p.pmtPacketIndex;
    if (videoCount) *videoCount = static_cast<int>(p.videoCount);
    if (audioCount) *audioCount = static_cast<int>(p.audioCount);
    return hr;
}

HRESULT MPEGSystemParser::GetPMTStream(int* elementaryPid, int* streamType, int streamIndex, int pmtPid) {
    int index = 0;
    const HRESULT hr = ParsePMT(pmtPid, &index);
    if (FAILED(hr)) return hr;
    const MPEGProgramEntry& p = programs_[index];
    // Unlike in GetProgram, an index out of range is a failure here.
    if (streamIndex < 0 || static_cast<std::uint32_t>(streamIndex) >= p.streamCount) return E_FAIL;
    if (elementaryPid) *elementaryPid = static_cast<int>(p.streams[streamIndex].elementaryPid);
    if (streamType) *streamType = static_cast<int>(p.streams[streamIndex].streamType);
    return hr;
}
