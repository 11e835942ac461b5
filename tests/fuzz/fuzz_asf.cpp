// A libFuzzer target over the ASF reader's own API (the public road reaches
// it only through the WMA and ASF results, one request per input, so it
// runs far fewer inputs there). The first byte of an input picks the open's
// arguments: the output format code (low four bits, plus 14 modulo 16), the
// skip-index flag (bit 4) and the post-processing level (the top three bits,
// -2 to 5, so that levels outside the range are tried too); a 0 byte is the
// information callers' open (compressed, indexes read, level -1), which the
// replay's inputs get. The rest becomes a private temporary file. Then every getter runs over every stream and codec entry,
// every text is converted, each output format code is set, and the first
// data packets are walked with both packet readers and both payload
// readers. A payload read as whole that ends past its packet, a text
// conversion longer than three bytes a unit, or a stream list that names a
// stream the getters do not know aborts.
//
// Built with replay_main.cpp as fuzz_asf_replay, which runs the same target
// over the test files and damaged copies of them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "asf/asf_context.h"
#include "asf/asf_reader.h"
#include "asf/asf_text.h"
#include "fuzz_folder.h"
#include "fuzz_request.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "fuzz_asf: %s\n", what);
    std::abort();
}

std::size_t gHandled = 0;

void Convert(const char16_t* text, std::size_t units) {
    if (asf_text_to_ansi(text, units).size() > 3 * units) Fault("a text longer than its units allow");
    asf_text_equals(text, units, "WM/Genre");
}

void Texts(AsfReader* reader) {
    const AsfContentDescription* cd = nullptr;
    if (asf_get_content_description(reader, &cd) == ASF_OK && cd) {
        Convert(cd->title, cd->titleLength);
        Convert(cd->author, cd->authorLength);
        Convert(cd->rights, cd->rightsLength);
        Convert(cd->description, cd->descriptionLength);
        Convert(cd->rating, cd->ratingLength);
    }
    const AsfExtContentDescription* ext = nullptr;
    if (asf_get_extended_content_description(reader, &ext) == ASF_OK && ext) {
        for (std::uint16_t i = 0; i < ext->count; ++i) {
            const AsfContentDescriptor& d = ext->descriptors[i];
            Convert(d.name, d.nameLength / 2u);
            if (asf_bytes_to_ansi(d.value, d.valueLength / 2u).size() > 3u * (d.valueLength / 2u))
                Fault("a value longer than its units allow");
        }
    }
}

void Streams(AsfReader* reader) {
    std::uint32_t count = 0;
    const AsfStreamEntry* list = nullptr;
    if (asf_get_stream_list(reader, &count, &list) != ASF_OK) return;
    for (std::uint32_t i = 0; i <= count; ++i) {
        AsfCodecEntry e{};
        if (asf_get_codec_entry(reader, static_cast<std::uint16_t>(i), &e) == ASF_OK) {
            Convert(e.name, e.nameLength);
            Convert(e.description, e.descriptionLength);
        }
        if (i == count) break;
        AsfAudioStreamInfo a{};
        AsfVideoStreamInfo v{};
        const AsfStatus audio = asf_get_audio_stream_info(reader, list[i].streamNumber, &a);
        const AsfStatus video = asf_get_video_stream_info(reader, list[i].streamNumber, &v);
        if (list[i].kind == kAsfKindAudio && audio != ASF_OK) Fault("a listed audio stream unknown");
        if (list[i].kind == kAsfKindVideo && video != ASF_OK) Fault("a listed video stream unknown");
        std::uint32_t kind = 0;
        if (asf_find_stream_kind(reader, list[i].streamNumber, &kind) != ASF_OK) Fault("a listed stream unknown");
    }
}

void Packets(AsfReader** handle) {
    AsfReader* r = *handle;
    if (r->packetSize == 0) return;
    const std::uint32_t packets = std::min<std::uint32_t>(r->packetCount, 64);
    for (std::uint32_t i = 0; i < packets; ++i) {
        const std::uint64_t at = r->firstPacketOffset + static_cast<std::uint64_t>(i) * r->packetSize;
        for (int twin = 0; twin < 2; ++twin) {
            AsfPacketInfo info;
            if (asf_read_packet_header_at(handle, at, &info) != ASF_OK || info.opaque) break;
            for (std::uint32_t k = 0; k < info.payloadCount; ++k) {
                AsfPayloadInfo pl;
                if (twin) {
                    if (asf_read_payload_header_at(r, at, &info, &pl) != ASF_OK) break;
                } else {
                    // The cursor reader, as the data path will use it.
                    r->currentPacketOffset = at;
                    r->packet = info;
                    r->payloadIndex = k;
                    if (asf_read_payload_header(r) != ASF_OK) break;
                    pl = r->payload;
                    info = r->packet;
                }
                if (static_cast<std::uint64_t>(pl.payloadStart) + pl.payloadSize > r->packetSize)
                    Fault("a payload past its packet");
            }
        }
    }
}

}  // namespace

// The replay's extension table: one entry, an input's first byte picks the
// open's arguments.
std::size_t FuzzExtensionCount() { return 1; }
const char* FuzzExtension(std::size_t) { return ".asf"; }
std::size_t FuzzExtensionIndex(const std::string&) { return 0; }
std::size_t FuzzTimeCount() { return 0; }
std::size_t FuzzHandledCount() { return gHandled; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFolder folder("vtlqro-fuzz-asf-");
    if (size < 1) return 0;
    const std::uint32_t format = (data[0] + 14u) & 0x0F;
    const std::uint32_t skipIndex = (data[0] >> 4) & 1;
    const int level = ((data[0] >> 5) + 1) % 8 - 2;
    const fs::path path = folder.dir / "input.asf";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) Fault("the input file does not open");
    std::uint8_t buffer[kAsfSourceBufferSize];
    AsfSource source{file, buffer};
    AsfReader* reader = asf_create(&source);
    if (!reader) Fault("no reader");
    const AsfStatus open = asf_open(&reader, format, skipIndex, level, 1);
    AsfFileProperties props{};
    asf_get_file_properties(reader, &props);
    Streams(reader);
    Texts(reader);
    if (open == ASF_OK) {
        ++gHandled;
        Packets(&reader);
        for (std::uint32_t code = 0; code < 16; ++code) {
            asf_set_video_output_format(reader, code);
            Streams(reader);
        }
        // A second open over the same reader frees what the first held.
        asf_open(&reader, kAsfOutputCompressed, 0, -1, 1);
        Streams(reader);
    }
    asf_close(&reader);
    if (reader) Fault("close left the handle");
    std::fclose(file);
    return 0;
}
