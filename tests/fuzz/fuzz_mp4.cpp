// A libFuzzer target over the MP4 box library's own API (the public road
// reaches the library only through the MP4 results). The first byte of an
// input sets the piece size of the track reads; the rest becomes a private
// temporary file that MP4File parses. Then every query of the library runs:
// the track finder, the codec queries, the summaries, the decoder-specific
// info, a full read of each track, and the dump through a text and a
// binary writer. A parse result other than 0, -1 or -100, a read that
// gives more than asked, or a track read that does not end aborts.
//
// Built with replay_main.cpp as fuzz_mp4_replay, which runs the same
// target over the test files and damaged copies of them.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "fuzz_request.h"
#include "mp4/mp4_file.h"
#include "mp4/mp4_track.h"
#include "mp4/xml_node.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "fuzz_mp4: %s\n", what);
    std::abort();
}

// Formats everything it is handed, so that every format meets its values.
class TextSink : public mp4::XmlWriter {
public:
    void PrintTag(const char* text) override { Add(text); }
    void WriteU64(const char* f, std::uint64_t v) override { Value(f, static_cast<int>(v)); }
    void WriteString(const char* f, const char* v) override {
        if (f) {
            std::snprintf(buf_, sizeof buf_, f, v);
            Add(buf_);
        }
    }
    void WriteU8(const char* f, std::uint8_t v) override { Value(f, v); }
    void WriteU16(const char* f, std::uint16_t v) override { Value(f, v); }
    void WriteU32(const char* f, std::uint32_t v) override { Value(f, static_cast<int>(v)); }
    void WriteU24(const char*, std::uint32_t) override {}
    void WriteRaw(const std::uint8_t*, int) override {}
    void WriteDescriptorLength(std::uint32_t) override {}
    void VPrintf(const char* f, std::va_list args) override {
        std::vsnprintf(buf_, sizeof buf_, f, args);
        Add(buf_);
    }
    void WriteBytes(const std::uint8_t*, int n) override { size_ += static_cast<std::size_t>(n); }
    bool IsText() override { return true; }
    std::int64_t Tell() override { return static_cast<std::int64_t>(size_); }
    std::uint32_t NextTrackId() override { return ++ids_; }

private:
    void Value(const char* f, int v) {
        if (!f) return;
        std::snprintf(buf_, sizeof buf_, f, v);
        Add(buf_);
    }
    void Add(const char* s) {
        for (; *s; ++s) ++size_;
    }
    char buf_[512];
    std::size_t size_ = 0;
    std::uint32_t ids_ = 0;
};

class BinarySink : public mp4::XmlWriter {
public:
    void PrintTag(const char*) override {}
    void WriteU64(const char*, std::uint64_t) override { size_ += 8; }
    void WriteString(const char*, const char* v) override {
        while (*v++) ++size_;
    }
    void WriteU8(const char*, std::uint8_t) override { size_ += 1; }
    void WriteU16(const char*, std::uint16_t) override { size_ += 2; }
    void WriteU32(const char*, std::uint32_t) override { size_ += 4; }
    void WriteU24(const char*, std::uint32_t) override { size_ += 3; }
    void WriteRaw(const std::uint8_t*, int n) override { size_ += static_cast<std::size_t>(n); }
    void WriteDescriptorLength(std::uint32_t) override { size_ += 4; }
    void VPrintf(const char*, std::va_list) override {}
    void WriteBytes(const std::uint8_t*, int) override {}
    bool IsText() override { return false; }
    std::int64_t Tell() override { return static_cast<std::int64_t>(size_); }
    std::uint32_t NextTrackId() override { return ++ids_; }

private:
    std::size_t size_ = 0;
    std::uint32_t ids_ = 0;
};

std::size_t gHandled = 0;

void Exercise(mp4::MP4File& file, int piece) {
    if (auto* ftyp = dynamic_cast<mp4::FtypBox*>(file.FindBox(mp4::FourCC("ftyp"))))
        for (int which = 0; which < 4; ++which) ftyp->GetBrandField(which, which - 1);
    file.HasMPEG4OrH263Video();
    file.HasH263Video();
    file.HasAmrAudio();
    file.HasAlawAudio();
    file.HasUlawAudio();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(piece));
    for (std::uint32_t handler : {mp4::kHandlerVideo, mp4::kHandlerSound, mp4::FourCC("sbtl")}) {
        const int oti = file.GetObjectTypeIndication(handler);
        if (oti < -1 || oti > 255) Fault("object type out of range");
        mp4::MP4TrackSummary summary;
        file.GetTrackSummary(&summary, handler);
        std::unique_ptr<mp4::MP4Track> track(file.CreateTrack(handler));
        if (!track) continue;
        std::unique_ptr<mp4::DecoderInfoVisitor> info(track->GetDecoderSpecificInfo());
        if (info && info->length != static_cast<std::int32_t>(info->bytes.size())) Fault("decoder info length");
        track->Seek(track->totalSize / 2);
        track->Seek(0);
        const std::int64_t budget = (file.GetSize() + 1) * (track->chunkCount + 1);
        std::int64_t total = 0;
        for (;;) {
            const std::int32_t got = track->Read(buffer.data(), piece);
            if (got < 1) break;
            if (got > piece) Fault("a read gave more than asked");
            total += got;
            if (total > budget) Fault("a track read that does not end");
        }
        if (track->position > track->totalSize) Fault("read past the stream");
    }
    TextSink text;
    mp4::PrintTree(file.root, text);
    BinarySink binary;
    mp4::PrintTree(file.root, binary);
}

}  // namespace

// The replay's extension table: one entry, an input's first byte is the
// piece size.
std::size_t FuzzExtensionCount() { return 1; }
const char* FuzzExtension(std::size_t) { return ".mp4"; }
std::size_t FuzzExtensionIndex(const std::string&) { return 0; }
std::size_t FuzzTimeCount() { return 0; }
std::size_t FuzzHandledCount() { return gHandled; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFolder folder("vtlqro-fuzz-mp4-");
    if (size < 1) return 0;
    const int piece = 1 + data[0] * 61;
    const fs::path path = folder.dir / "input.mp4";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    mp4::MP4File file(path.c_str());
    const int result = file.Parse();
    if (result != 0 && result != -1 && result != mp4::kRefused) Fault("parse result out of range");
    if (result == 0) ++gHandled;
    Exercise(file, piece);
    return 0;
}
