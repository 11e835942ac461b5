// What the box library's tests share: a text writer built on the writer
// contract, a small XML checker, a box walk of its own over file bytes,
// builders of boxes the encoders here do not write, and a parsed file held
// with its temporary copy.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mp4/byte_source.h"
#include "mp4/mp4_file.h"
#include "mp4/xml_node.h"
#include "support/builders.h"

namespace mp4test {

using Bytes = std::vector<std::uint8_t>;
using testsupport::Builder;

// ---------------------------------------------------------------------------
// The text writer: markup from the formats, values escaped, a box type
// after "<" or "</" turned into an element name (ElementName), a value with
// no format shown as "%d ".
class TextWriter : public mp4::XmlWriter {
public:
    void PrintTag(const char* text) override { out += text; }
    void WriteU64(const char* format, std::uint64_t value) override;
    void WriteString(const char* format, const char* value) override;
    void WriteU8(const char* format, std::uint8_t value) override { Value(format, value, value); }
    void WriteU16(const char* format, std::uint16_t value) override { Value(format, value, value); }
    void WriteU32(const char* format, std::uint32_t value) override {
        Value(format, static_cast<std::int32_t>(value), value);
    }
    void WriteU24(const char*, std::uint32_t) override {}
    void WriteRaw(const std::uint8_t*, int) override {}
    void WriteDescriptorLength(std::uint32_t) override {}
    void VPrintf(const char* format, std::va_list args) override;
    void WriteBytes(const std::uint8_t* bytes, int count) override;
    bool IsText() override { return true; }
    std::int64_t Tell() override { return static_cast<std::int64_t>(out.size()); }
    std::uint32_t NextTrackId() override { return ++trackIds; }

    std::string out;
    std::uint32_t trackIds = 0;

private:
    void Value(const char* format, std::int64_t asSigned, std::uint64_t asUnsigned);
};

// A box type as an element name: letters and digits kept, anything else
// (and a leading digit) '_'.
std::string ElementName(std::uint32_t type);
std::string ElementName(const std::string& fourChars);

// The whole tree of a file through a text writer.
std::string Dump(mp4::MP4File& file);

// ---------------------------------------------------------------------------
// XML checker: well-formed (one root, nested tags, quoted attributes, valid
// names, no raw '<' or '&' in text). The elements in document order.
struct Element {
    std::string name;
    std::map<std::string, std::string> attrs;
    int depth = 0;
};
// Empty and the elements when well-formed; the first fault otherwise.
std::string CheckXml(const std::string& xml, std::vector<Element>* elements);

// ---------------------------------------------------------------------------
// A box walk of the tests' own: every box the library makes a node of, in
// walk order, with its type, offset and size.
struct WalkedBox {
    std::string type;
    std::int64_t offset;
    std::int64_t size;
};
std::vector<WalkedBox> WalkBoxes(const Bytes& file);
// The payload of the DecSpecificInfo in the esds of the first trak whose
// handler is `handler`, found by walking the bytes; empty when none.
Bytes FindDecoderSpecificInfo(const Bytes& file, const std::string& handler);

// ---------------------------------------------------------------------------
// Box builders.
Bytes Cat(std::initializer_list<Bytes> parts);
Bytes Box(const std::string& type, const Bytes& payload);
Bytes Box(const std::string& type, std::initializer_list<Bytes> parts);
Bytes FullBox(const std::string& type, std::uint8_t version, std::uint32_t flags, const Bytes& payload);
// A descriptor with a one-byte length when it fits and not asked for the
// four-byte one.
Bytes Descriptor(std::uint8_t tag, const Bytes& payload, bool longLength = false);

Bytes Ftyp(const std::string& major, std::initializer_list<std::string> compatible);
Bytes Mvhd(std::uint32_t timescale, std::uint32_t duration);
Bytes Tkhd(std::uint32_t trackId);
Bytes Mdhd(std::uint32_t timescale, std::uint32_t duration);
Bytes Hdlr(const std::string& handler, const std::string& name = "");
// The esds of an MPEG-4 stream: ES, DecoderConfig (object type, stream
// type), DecSpecificInfo (when given), SLConfig predefined 2.
Bytes Esds(std::uint8_t objectType, const Bytes& decSpecificInfo, std::uint8_t streamType = 4);
Bytes Mp4v(std::uint16_t width, std::uint16_t height, const Bytes& esds);
Bytes Mp4a(std::uint16_t channels, std::uint16_t sampleSize, std::uint32_t rate, const Bytes& esds);
Bytes Samr(const Bytes& damr);
Bytes Damr(std::uint16_t modeSet);
Bytes Stsd(std::initializer_list<Bytes> entries);
Bytes Bitr(std::uint32_t avg, std::uint32_t max);
Bytes D263(const Bytes& bitr, std::uint8_t level = 10);
Bytes S263(std::uint16_t width, std::uint16_t height, const Bytes& d263);
// A uuid box of a known extension ("cpgd", "mvml", "enci", "prop") or of
// any other name, version 0, flags 0, then its fields.
Bytes Uuid(const std::string& name, const Bytes& fields, bool knownTail = true);

// A QCELP 'fmt ' chunk as decoder-specific info: 162 bytes, major 1,
// minor 0, "Qcelp 13K", 8000 Hz, 5 rates.
Bytes QcelpConfig();
// MPEG-4 visual headers: a sequence (profile 0x08), user data "XviD0046",
// a visual object (verid 2, video signal type with colour description)
// and a 352x288 layer at 30000/1001 with an intra matrix 8, 16, 24.
Bytes VisualConfig();

// The hand-made files: what no encoder here writes, each file a set of
// boxes that the fixtures made by ffmpeg lack.
struct NamedFile {
    std::string name;
    Bytes bytes;
};
std::vector<NamedFile> HandMadeFiles();
// One of them by its name.
Bytes HandMade(const std::string& name);

struct Tables {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stts;  // count, delta
    std::vector<std::array<std::uint32_t, 3>> stsc;             // first chunk, samples, description
    std::uint32_t sampleSize = 0;                                // constant size, or 0
    std::uint32_t sampleCount = 0;                               // with a constant size
    std::vector<std::uint32_t> sizes;                            // with sampleSize 0
    std::vector<std::uint32_t> chunkOffsets;
};
Bytes Stts(const Tables& t);
Bytes Stsc(const Tables& t);
Bytes Stsz(const Tables& t);
Bytes Stco(const Tables& t);
// stbl with stsd and the four tables, then `extra` boxes.
Bytes Stbl(const Bytes& stsd, const Tables& t, const Bytes& extra = {});
// trak / mdia / minf / stbl around a sample description.
Bytes Trak(const std::string& handler, const Bytes& stsd, const Tables& t, std::uint32_t timescale,
           std::uint32_t duration, const Bytes& extraStbl = {});
// A file: ftyp, then an mdat holding `media` at kMediaOffset, then the moov
// made by `moov` (built knowing where the media lies).
inline constexpr std::uint32_t kMediaOffset = 28;  // ftyp (20) + mdat header
Bytes FileWithMedia(const Bytes& media, const Bytes& moovPayload);

// A box read on its own from a block that holds it and then `after`, with
// the size its header gives; `result` receives the read's result.
template <class T>
std::unique_ptr<T> ReadBox(const Bytes& box, int* result = nullptr, const Bytes& after = {}) {
    const Bytes block = Cat({box, after});
    const auto size = static_cast<std::int32_t>((std::uint32_t{box[0]} << 24) | (std::uint32_t{box[1]} << 16) |
                                                (std::uint32_t{box[2]} << 8) | box[3]);
    auto b = std::make_unique<T>(0, size, nullptr);
    mp4::MemoryReader reader(block.data(), static_cast<std::int32_t>(block.size()));
    const int r = b->Read(reader);
    if (result) *result = r;
    return b;
}

// ---------------------------------------------------------------------------
// A file under test: its bytes written to a temporary file and parsed.
struct Parsed {
    std::filesystem::path path;
    std::unique_ptr<mp4::MP4File> file;
    int result = 0;
};
Parsed ParseBytes(const Bytes& bytes, const std::string& name = "t.mp4");
Parsed ParseFile(const std::filesystem::path& path);
std::filesystem::path Fixture(const std::string& name);

// Everything a caller of the library can ask of a parsed file: the track
// queries, a full read of each track (in pieces of `piece` bytes), the
// summaries, the decoder-specific info, and the dump, which must be
// well-formed XML. Faults show as sanitizer reports or test failures.
void Exercise(mp4::MP4File& file, int piece = 4096);

}  // namespace mp4test
