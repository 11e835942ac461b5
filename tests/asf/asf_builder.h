// Generated ASF files for the reader's tests: objects built field by field
// from the ASF layouts, a file assembled from them, and a reader opened
// over a file written to the test's temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "asf/asf_context.h"
#include "support/builders.h"
#include "support/test_support.h"

namespace asftest {

using testsupport::Builder;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Appends the bytes in the order AsfGuid holds them, with no swapping, so the array must already
// be in file order. The builder is returned so that further fields can be chained.
inline Builder& Guid(Builder& b, const AsfGuid& g) {
    for (std::uint8_t x : g) b.u8(x);
    return b;
}

// Low half first, as ASF stores 64-bit fields: 30 becomes 1E followed by seven zero bytes.
inline Builder& Le64(Builder& b, std::uint64_t v) {
    return b.le32(static_cast<std::uint32_t>(v)).le32(static_cast<std::uint32_t>(v >> 32));
}

// UTF-16LE of an ASCII text, with a terminator when asked.
inline Bytes Utf16(const std::string& s, bool terminated = true) {
    Builder b;
    // The cast keeps a char above 0x7F from being sign-extended into a 0xFFxx unit. One char gives
    // one unit, so multi-byte text is not decoded.
    for (char c : s) b.le16(static_cast<unsigned char>(c));
    if (terminated) b.le16(0);
    return b.build();
}

// GUID, 64-bit size (heading included), body.
inline Bytes Object(const AsfGuid& g, const Bytes& body) {
    Builder b;
    Guid(b, g);
    // 24 is the GUID's 16 bytes plus the 8 of the size itself; a 10-byte body states 34.
    Le64(b, body.size() + 24);
    return b.bytes(body).build();
}

inline Bytes Concat(const std::vector<Bytes>& parts) {
    Builder b;
    for (const Bytes& p : parts) b.bytes(p);
    return b.build();
}

// Not built with Object, because this heading is 30 bytes rather than 24: GUID 16, size 8, object
// count 4 and two reserved bytes. The count is the number of vector elements, so an element must
// hold exactly one object; joining two into one would make the count too low.
inline Bytes HeaderObject(const std::vector<Bytes>& objects) {
    const Bytes children = Concat(objects);
    Builder b;
    Guid(b, asfguid::kHeader);
    Le64(b, children.size() + 30);
    b.le32(static_cast<std::uint32_t>(objects.size())).u8(1).u8(2);
    return b.bytes(children).build();
}

// The units differ: the durations are in 100 ns, so 30000000 is 3 seconds, while the preroll is in
// milliseconds. packetCount is not derived from packets; the caller sets it.
struct FileProps {
    std::uint32_t packetCount = 0;
    std::uint64_t playDuration = 30000000;  // 100 ns
    std::uint64_t sendDuration = 0;
    std::uint32_t preroll = 1000;  // ms
    std::uint32_t flags = 2;
    std::uint32_t packetSize = 512;
    std::uint32_t maxBitrate = 1000000;
};

inline Bytes FileProperties(const FileProps& p) {
    Builder b;
    b.zeros(16);             // file ID
    Le64(b, 0);              // file size
    Le64(b, 0);              // creation date
    Le64(b, p.packetCount);  // data packets
    Le64(b, p.playDuration);
    Le64(b, p.sendDuration);
    Le64(b, p.preroll);
    // The packet size goes out twice, as the minimum and the maximum, which declares packets of
    // one fixed size.
    b.le32(p.flags).le32(p.packetSize).le32(p.packetSize).le32(p.maxBitrate);
    return Object(asfguid::kFileProperties, b.build());
}

// Both lengths come from the vectors themselves and precede the data they describe, so they cannot
// disagree with it. The low 7 bits of the flags hold the stream number; callers here pass the bare
// number, which leaves the other bits clear for numbers up to 127.
inline Bytes StreamProperties(const AsfGuid& type, const AsfGuid& ecType, std::uint16_t flags,
                              const Bytes& typeSpecific, const Bytes& ecData) {
    Builder b;
    Guid(b, type);
    Guid(b, ecType);
    Le64(b, 0);
    b.le32(static_cast<std::uint32_t>(typeSpecific.size())).le32(static_cast<std::uint32_t>(ecData.size()));
    b.le16(flags).le32(0).bytes(typeSpecific).bytes(ecData);
    return Object(asfguid::kStreamProperties, b.build());
}

struct Wave {
    std::uint16_t tag = 0x0161;
    std::uint16_t channels = 2;
    std::uint32_t rate = 44100;
    std::uint32_t avgBytes = 8000;
    std::uint16_t blockAlign = 2973;
    std::uint16_t bits = 16;
    std::uint32_t samplesPerBlock = 2048;
    std::uint16_t options = 1;
};

inline Bytes WaveFormat(const Wave& w) {
    Builder b;
    b.le16(w.tag).le16(w.channels).le32(w.rate).le32(w.avgBytes).le16(w.blockAlign).le16(w.bits);
    // The first word counts the codec bytes after it: 4 is two 16-bit fields, 10 is 4 + 2 + 4. Tag
    // 0x0160 stores samplesPerBlock in 16 bits, so values above 65535 lose their upper part. Other
    // tags state 0 and ignore samplesPerBlock and options.
    if (w.tag == 0x0160) {
        b.le16(4).le16(static_cast<std::uint16_t>(w.samplesPerBlock)).le16(w.options);
    } else if (w.tag == 0x0161) {
        b.le16(10).le32(w.samplesPerBlock).le16(w.options).le32(0);
    } else {
        b.le16(0);
    }
    return b.build();
}

// Audio spread data: span 1, virtual packet and chunk lengths.
inline Bytes AudioSpread(std::uint8_t span, std::uint16_t length) {
    return Builder().u8(span).le16(length).le16(length).le16(1).u8(0).build();
}

// The spread lengths follow w.blockAlign, so changing the block size keeps the error correction
// data in step.
inline Bytes AudioStream(std::uint16_t number, const Wave& w = {}) {
    return StreamProperties(asfguid::kAudioMedia, asfguid::kAudioSpread, number, WaveFormat(w),
                            AudioSpread(1, w.blockAlign));
}

// The first character lands in the low byte, so le32 writes the text in reading order: "WMV2" is
// 0x32564D57 and is stored as 57 4D 56 32. The string must have at least four characters.
inline std::uint32_t Fourcc(const char* s) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24;
}

// fourcc is only a pointer, so its text must outlive the struct, as a string literal does.
struct Picture {
    std::uint32_t width = 176, height = 144;
    const char* fourcc = "WMV2";
    std::uint16_t bitCount = 24;
    Bytes codecData;
    std::uint8_t reservedFlags = 2;
    // The format data size the part states; by default 40 + the codec data.
    int formatDataSize = -1;
};

inline Bytes VideoTypeSpecific(const Picture& p) {
    // A negative formatDataSize means derive the size; 0 is already a stated size. Only this outer
    // field can be overridden: with 20 it says 20, while the inner size and the bytes written
    // still cover the full 40 plus codec data.
    const std::uint16_t dataSize = p.formatDataSize >= 0
                                       ? static_cast<std::uint16_t>(p.formatDataSize)
                                       : static_cast<std::uint16_t>(40 + p.codecData.size());
    Builder b;
    b.le32(p.width).le32(p.height).u8(p.reservedFlags).le16(dataSize);
    b.le32(40 + static_cast<std::uint32_t>(p.codecData.size()))
        .le32(p.width)
        .le32(p.height)
        .le16(1)
        .le16(p.bitCount);
    // The image size is width * height * 3 whatever bitCount says: 176 x 144 gives 76032.
    b.le32(Fourcc(p.fourcc)).le32(p.width * p.height * 3).le32(0).le32(0).le32(0).le32(0);
    return b.bytes(p.codecData).build();
}

inline Bytes VideoStream(std::uint16_t number, const Picture& p = {}) {
    return StreamProperties(asfguid::kVideoMedia, asfguid::kNoErrorCorrection, number, VideoTypeSpecific(p),
                            {});
}

// A stream that is neither audio nor video. Both data parts are empty, so both stated lengths are
// 0.
inline Bytes OtherStream(std::uint16_t number) {
    const AsfGuid command =
        MakeAsfGuid(0x59DACFC0, 0x59E6, 0x11D0, {0xA3, 0xAC, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6});
    return StreamProperties(command, asfguid::kNoErrorCorrection, number, {}, {});
}

// The header extension with its embedded objects.
inline Bytes HeaderExtension(const std::vector<Bytes>& objects = {}) {
    const Bytes data = Concat(objects);
    Builder b;
    // The size counts the embedded objects alone, not the 22 bytes before them; with no objects it
    // is 0. Embedded objects do not add to the count in HeaderObject.
    Guid(b, asfguid::kReserved1).le16(6).le32(static_cast<std::uint32_t>(data.size())).bytes(data);
    return Object(asfguid::kHeaderExtension, b.build());
}

// Byte lengths of the five texts as given (with terminators when not empty).
inline Bytes ContentDescription(const std::vector<std::string>& texts) {
    // The layout puts the lengths ahead of the first text, hence coding first and then two passes.
    // There is no count field, so the caller must pass exactly five texts. "Hi" states 6 bytes,
    // terminator included; an empty text states 0.
    Builder b;
    std::vector<Bytes> coded;
    for (const std::string& t : texts) coded.push_back(t.empty() ? Bytes{} : Utf16(t));
    for (const Bytes& c : coded) b.le16(static_cast<std::uint16_t>(c.size()));
    for (const Bytes& c : coded) b.bytes(c);
    return Object(asfguid::kContentDescription, b.build());
}

// The value is raw bytes already coded for the type; nothing checks that the two match.
struct Descriptor {
    std::string name;
    std::uint16_t type;
    Bytes value;
};

inline Descriptor TextDescriptor(const std::string& name, const std::string& value) {
    return {name, kAsfValueString, Utf16(value)};
}

inline Bytes ExtContentDescription(const std::vector<Descriptor>& ds) {
    Builder b;
    b.le16(static_cast<std::uint16_t>(ds.size()));
    for (const Descriptor& d : ds) {
        const Bytes name = Utf16(d.name);
        // The name length is in bytes with the terminator, so "ab" states 6; CodecList counts its
        // texts in 16-bit units instead.
        b.le16(static_cast<std::uint16_t>(name.size())).bytes(name).le16(d.type);
        b.le16(static_cast<std::uint16_t>(d.value.size())).bytes(d.value);
    }
    return Object(asfguid::kExtContentDescription, b.build());
}

struct Codec {
    std::uint16_t type;  // 1 video, 2 audio
    std::string name, description;
    Bytes information;
};

inline Bytes CodecList(const std::vector<Codec>& cs) {
    Builder b;
    b.zeros(16).le32(static_cast<std::uint32_t>(cs.size()));
    for (const Codec& c : cs) {
        const Bytes name = Utf16(c.name), description = Utf16(c.description);
        // Halved because this field counts 16-bit units: "ab" with its terminator is 6 bytes and
        // states 3. An empty name still states 1. The information length below stays in bytes.
        b.le16(c.type).le16(static_cast<std::uint16_t>(name.size() / 2)).bytes(name);
        b.le16(static_cast<std::uint16_t>(description.size() / 2)).bytes(description);
        b.le16(static_cast<std::uint16_t>(c.information.size())).bytes(c.information);
    }
    return Object(asfguid::kCodecList, b.build());
}

inline Bytes BitrateProperties(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& entries) {
    Builder b;
    b.le16(static_cast<std::uint16_t>(entries.size()));
    for (const auto& [flags, rate] : entries) b.le16(flags).le32(rate);
    return Object(asfguid::kStreamBitrateProperties, b.build());
}

inline Bytes ContentEncryption(const std::string& protectionType) {
    Builder b;
    b.le32(4).str("SECR");
    // The stated length includes the zero byte appended after the text, so a three-letter type
    // states 4.
    b.le32(static_cast<std::uint32_t>(protectionType.size() + 1)).str(protectionType).u8(0);
    b.le32(4).str("KEY1").le32(4).str("URL1");
    return Object(asfguid::kContentEncryption, b.build());
}

// The objects a header needs: file properties, the streams, an extension.
inline Bytes MinimalHeader(const std::vector<Bytes>& streams, const FileProps& p = {},
                           const std::vector<Bytes>& more = {}) {
    // HeaderObject counts these elements: two streams and one extra object make 5. The extension
    // added here is empty, so a test that needs embedded objects should assemble its own list, or
    // the header will carry two extensions.
    std::vector<Bytes> objects = {FileProperties(p)};
    objects.insert(objects.end(), streams.begin(), streams.end());
    objects.push_back(HeaderExtension());
    objects.insert(objects.end(), more.begin(), more.end());
    return HeaderObject(objects);
}

// The Data Object's heading, file ID, packet count and reserved field.
inline Bytes DataObjectHeading(std::uint64_t size, std::uint64_t packets) {
    // These fields take 50 bytes. Size and packet count are written as given, so the caller must
    // include the 50 in the size and keep the count in step with FileProps.
    Builder b;
    Guid(b, asfguid::kData);
    Le64(b, size).zeros(16);
    Le64(b, packets).u8(1).u8(1);
    return b.build();
}

inline Bytes SimpleIndexObject(std::uint64_t interval100ns,
                               const std::vector<std::pair<std::uint32_t, std::uint16_t>>& entries) {
    Builder b;
    b.zeros(16);
    // The 4 is the stated highest packet count and does not follow the entries. An entry has no
    // time of its own: its position times the interval gives it.
    Le64(b, interval100ns).le32(4).le32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& [packet, count] : entries) b.le32(packet).le16(count);
    return Object(asfguid::kSimpleIndex, b.build());
}

// The bytes written to a file of the test's temporary folder.
inline fs::path WriteTemp(const Bytes& bytes) {
    // One counter serves the whole program, since a static in an inline function is shared between
    // source files; successive calls therefore never overwrite an earlier file. The caller removes
    // the file if it must go.
    static int serial = 0;
    const fs::path p = testsupport::TempDir() / ("generated-" + std::to_string(++serial) + ".asf");
    testsupport::WriteFile(p, bytes);
    return p;
}

// A reader over a file: created, opened by the caller, closed at the end.
class ReaderOn {
public:
    explicit ReaderOn(const fs::path& path) : file_(std::fopen(path.c_str(), "rb")) {
        // EXPECT only records the failure and construction goes on, so file_ can be null here; the
        // destructor checks for that.
        EXPECT_NE(file_, nullptr) << path;
        // The source points at this object's own buffer, and the reader is given the source's
        // address, so the object must stay where it was built.
        source_ = {file_, buffer_};
        reader_ = asf_create(&source_);
    }
    explicit ReaderOn(const Bytes& bytes) : ReaderOn(WriteTemp(bytes)) {}
    ~ReaderOn() {
        // The reader goes first, because its source still refers to the file closed next.
        asf_close(&reader_);
        if (file_) std::fclose(file_);
    }
    // A copy would close the same reader and file twice. Deleting it also rules out moves.
    ReaderOn(const ReaderOn&) = delete;
    ReaderOn& operator=(const ReaderOn&) = delete;

    // The information open of the callers: compressed, the index read,
    // no post-processing, cursor reading.
    AsfStatus Open(std::uint32_t format = kAsfOutputCompressed, std::uint32_t skipIndex = 0) {
        return asf_open(&reader_, format, skipIndex, -1, 1);
    }
    AsfReader* get() { return reader_; }
    // For tests that call asf_open with their own arguments; it takes the handle by address, so
    // fetch get() after opening.
    AsfReader** handle() { return &reader_; }
    AsfReader* operator->() { return reader_; }

private:
    std::FILE* file_;
    std::uint8_t buffer_[kAsfSourceBufferSize] = {};
    AsfSource source_{};
    AsfReader* reader_ = nullptr;
};

// The status an open of these bytes ends with.
inline AsfStatus OpenStatus(const Bytes& bytes) {
    ReaderOn r(bytes);
    return r.Open();
}

}  // namespace asftest
