// A libFuzzer target over the ASF reader's data path. The first byte of an
// input picks the read mode (bit 0), the output format (bits 1-2: YUY2,
// I420, RGB24, compressed), video decoded (bit 3), audio decoded (bit 4)
// and a seek time (bits 5-7, in quarters of 2 s); the rest becomes a
// private temporary file that the reader opens. Then every stream is
// selected, the reader seeks, resynchronises and reads samples, taking
// each out (asftest::ExerciseReader) to the end of the data. A status
// outside the reader's codes, a hand-out larger than its room or one that
// does not end, and data that does not end within the reader's bound of
// deliveries abort.
//
// Built with replay_main.cpp as fuzz_asf_reader_replay, which runs the
// same target over the ASF test files and damaged copies of them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "asf/asf_exercise.h"
#include "fuzz_folder.h"
#include "fuzz_request.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "fuzz_asf_reader: %s\n", what);
    std::abort();
}

std::size_t gHandled = 0;

}  // namespace

// The replay's extension table: the first byte is the options, any value.
// A file named "optXX-..." replays with the options XX (hex), any other
// with cursor reading and video decoded (0x09).
std::size_t FuzzExtensionCount() { return 256; }
const char* FuzzExtension(std::size_t) { return ".asf"; }
std::size_t FuzzExtensionIndex(const std::string& name) {
    if (name.size() > 6 && name.compare(0, 3, "opt") == 0 && name[5] == '-')
        return std::stoul(name.substr(3, 2), nullptr, 16) & 0xFF;
    return 0x09;
}
std::size_t FuzzTimeCount() { return 0; }
std::size_t FuzzHandledCount() { return gHandled; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFolder folder("vtlqro-fuzz-asf-reader-");
    if (size < 1) return 0;
    const std::uint8_t options = data[0];
    const fs::path path = folder.dir / "input.asf";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) Fault("no temporary file");
    if (size > 1 && std::fwrite(data + 1, 1, size - 1, out) != size - 1) Fault("short write");
    std::fclose(out);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) Fault("no temporary file");
    asftest::ExerciseOptions o;
    o.readMode = options & 1 ? kAsfReadCursor : kAsfReadQueued;
    constexpr std::uint32_t kFormats[4] = {kAsfOutputYUY2, kAsfOutputI420, 3, kAsfOutputCompressed};
    o.format = kFormats[options >> 1 & 3];
    o.decodeVideo = (options & 8) != 0;
    o.decodeAudio = (options & 16) != 0;
    o.seekMs = (options >> 5) * 500u;
    o.maxSamples = 0;
    const char* fault = asftest::ExerciseReader(in, o);
    std::fclose(in);
    if (fault) Fault(fault);
    ++gHandled;
    return 0;
}
