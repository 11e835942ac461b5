/*
 * Parses the header of an AC-3 or E-AC-3 frame at the start of a buffer and checks the frame's
 * CRC. FrameParserOpen must prepare the caller's memory first; FrameParserParse then picks the
 * syntax by bsid, reads the fields through Bits and stores the result both in the caller's output
 * and in the instance. FrameParserGetParam reads that stored copy, so it works only after a
 * successful parse and before FrameParserClose.
 */
#include "platform/eac3_kit.h"

#include <cstring>

namespace {

// Marks memory that FrameParserOpen has prepared; parsing and parameter queries refuse an instance
// without it.
constexpr std::uint32_t kMagic = 0x45433350;  // instance opened

// Laid over the caller's memory, so it must fit in kFrameParserInstanceBytes, and the caller must
// supply memory suitably aligned for it.
struct Instance {
    std::uint32_t magic;
    std::uint32_t parsed;
    FrameParserOutput last;
};
static_assert(sizeof(Instance) <= kFrameParserInstanceBytes);

// ATSC A/52, Table 5.18: nominal bit rate in kbit/s by frmsizecod / 2. The
// kit is a component of its own and keeps its own copy.
const std::uint16_t kAc3RateKbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                        192, 224, 256, 320, 384, 448, 512, 576, 640};
// Indexed by fscod. Code 3 has no entry, so it must be handled before the lookup.
const std::uint16_t kSampleRate[3] = {48000, 44100, 32000};
const std::uint16_t kReducedSampleRate[3] = {24000, 22050, 16000};
const std::uint16_t kBlocks[4] = {1, 2, 3, 6};

// AC-3 frame size in words: 1536 samples at the nominal rate; 44.1 kHz
// frames of odd codes carry one word more.
std::uint32_t Ac3FrameWords(std::uint32_t fscod, std::uint32_t frmsizecod) {
    // Two neighbouring codes share a rate: 28 and 29 both give 384 kbit/s. That makes 768 words at
    // 48 kHz and 1152 at 32 kHz; at 44.1 kHz it is 835 for code 28 and 836 for code 29.
    const std::uint32_t kbps = kAc3RateKbps[frmsizecod / 2];
    if (fscod == 0) return kbps * 2;
    if (fscod == 2) return kbps * 3;
    return kbps * 320 / 147 + (frmsizecod & 1);
}

// Reads big-endian bit fields, highest bit first. Past the end it yields zero bits instead of
// touching memory.
class Bits {
public:
    Bits(const std::uint8_t* d, std::uint32_t n) : d_(d), n_(n) {}
    std::uint32_t Get(int count) {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            std::uint32_t bit = 0;
            if (pos_ < n_ * 8u) bit = (d_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
            ++pos_;
            v = v << 1 | bit;
        }
        return v;
    }
    bool Overrun() const { return pos_ > n_ * 8u; }

private:
    const std::uint8_t* d_;
    std::uint32_t n_;
    std::uint32_t pos_ = 0;
};

// CRC-16 of A/52 (x^16 + x^15 + x^2 + 1) over a frame after its sync word:
// a frame whose crc words are right leaves 0.
std::uint16_t Crc16(const std::uint8_t* d, std::uint32_t n) {
    std::uint16_t crc = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Each byte enters at the top of the register, highest bit first. A single byte 0x01
        // reaches the top bit after seven shifts, and the eighth leaves 0x8005.
        crc ^= static_cast<std::uint16_t>(d[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>(crc << 1 ^ 0x8005)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

}  // namespace

int FrameParserQuery(FrameParserQueryInfo* query) {
    if (!query) return 1;
    query->instanceBytes = kFrameParserInstanceBytes;
    query->versionMajor = 1;
    query->versionMinor = 0;
    query->versionBuild = 0;
    query->notice = "AC-3/E-AC-3 frame header parser";
    query->constant = 13;
    return 0;
}

int FrameParserOpen(void* instance) {
    if (!instance) return 1;
    Instance* in = static_cast<Instance*>(instance);
    // Also clears parsed, so reopening an instance forgets the frame it last described.
    std::memset(in, 0, sizeof(*in));
    in->magic = kMagic;
    return 0;
}

int FrameParserClose(void* instance) {
    if (instance) static_cast<Instance*>(instance)->magic = 0;
    return 0;
}

std::uint16_t FrameParserParse(void* instance, const FrameParserInput* input, int,
                               FrameParserOutput* output) {
    Instance* in = static_cast<Instance*>(instance);
    if (!in || in->magic != kMagic) return kFrameParserNotOpen;
    if (!input || !output || !input->data) return kFrameParserBadInput;
    if (input->count < 63) return kFrameParserBadInput;
    const std::uint8_t* d = input->data;
    const std::uint32_t bytes = static_cast<std::uint32_t>(input->lengthWords) * 2;
    // Eight bytes leave 48 bits after the sync word. The longest header path below reads 40, so
    // the fields cannot run past the input.
    if (bytes < 8 || d[0] != 0x0B || d[1] != 0x77) return kFrameParserNoFrame;

    // bsid sits at the same place in both syntaxes: 10 and below is AC-3.
    const std::uint32_t bsid = d[5] >> 3;
    // Work goes on in a copy of the caller's output: a failed parse leaves the original untouched,
    // and bitRateCode keeps its old value for E-AC-3.
    FrameParserOutput out = *output;
    Bits b(d + 2, bytes - 2);
    std::uint32_t frameBytes;
    if (bsid <= 10) {
        b.Get(16);  // crc1
        const std::uint32_t fscod = b.Get(2);
        const std::uint32_t frmsizecod = b.Get(6);
        // Codes 0 to 37 cover the 19 rates twice; a larger one would index past the rate table.
        if (fscod == 3 || frmsizecod >= 38) return kFrameParserError;
        b.Get(5);  // bsid
        b.Get(3);  // bsmod
        const std::uint32_t acmod = b.Get(3);
        // The optional fields must be consumed or lfe would be read from the wrong bit. acmod 7
        // has both mix levels, acmod 2 only dsurmod, and acmod 1 none.
        if ((acmod & 1) && acmod != 1) b.Get(2);  // cmixlev
        if (acmod & 4) b.Get(2);                  // surmixlev
        if (acmod == 2) b.Get(2);                 // dsurmod
        out.lfe = static_cast<std::uint16_t>(b.Get(1));
        frameBytes = Ac3FrameWords(fscod, frmsizecod) * 2;
        out.sampleRate = kSampleRate[fscod];
        out.blocks = 6;
        out.acmod = static_cast<std::uint16_t>(acmod);
        out.bitRateCode = static_cast<std::int16_t>(frmsizecod);
        out.streamType = 0;
        out.substreamId = 0;
    } else if (bsid <= 16) {
        const std::uint32_t strmtyp = b.Get(2);
        const std::uint32_t substreamid = b.Get(3);
        const std::uint32_t frmsiz = b.Get(11);
        const std::uint32_t fscod = b.Get(2);
        std::uint32_t sampleRate, blocks;
        if (strmtyp == 3) return kFrameParserError;  // reserved stream type
        // With fscod 3 the next two bits select a reduced rate instead of a block count, and the
        // frame has six blocks.
        if (fscod == 3) {
            const std::uint32_t fscod2 = b.Get(2);
            if (fscod2 == 3) return kFrameParserError;
            sampleRate = kReducedSampleRate[fscod2];
            blocks = 6;
        } else {
            sampleRate = kSampleRate[fscod];
            blocks = kBlocks[b.Get(2)];
        }
        const std::uint32_t acmod = b.Get(3);
        out.lfe = static_cast<std::uint16_t>(b.Get(1));
        // frmsiz is the length in words less one: 767 means 768 words, 1536 bytes.
        frameBytes = (frmsiz + 1) * 2;
        out.sampleRate = static_cast<std::uint16_t>(sampleRate);
        out.blocks = static_cast<std::uint16_t>(blocks);
        out.acmod = static_cast<std::uint16_t>(acmod);
        out.streamType = static_cast<std::uint16_t>(strmtyp);
        out.substreamId = static_cast<std::uint16_t>(substreamid);
    } else {
        return kFrameParserError;
    }
    // The whole frame must be in the input and pass its CRC.
    if (frameBytes > bytes) return kFrameParserNoFrame;
    // The length check has to come first, because the CRC reads the whole frame.
    if (Crc16(d + 2, frameBytes - 2) != 0) return kFrameParserError;
    out.frameSize = static_cast<std::uint16_t>(frameBytes);
    out.bsid = static_cast<std::uint16_t>(bsid);
    out.tagWord = 0;
    *output = out;
    // Updated only on success, so after a failed parse FrameParserGetParam still reports the
    // previous good frame.
    in->last = out;
    in->parsed = 1;
    return kFrameParserOk;
}

int FrameParserGetParam(void* instance, int id, std::int32_t* value) {
    Instance* in = static_cast<Instance*>(instance);
    // Returns 1 when the instance is not open, nothing has been parsed or value is null; an
    // unknown id gives 2.
    if (!in || in->magic != kMagic || !in->parsed || !value) return 1;
    switch (id) {
        case kFrameParamFrameSize:
            *value = in->last.frameSize;
            return 0;
        case kFrameParamSampleRate:
            *value = in->last.sampleRate;
            return 0;
        case kFrameParamBlocks:
            *value = in->last.blocks;
            return 0;
        case kFrameParamAcmod:
            *value = in->last.acmod;
            return 0;
        case kFrameParamLfe:
            *value = in->last.lfe;
            return 0;
        case kFrameParamBsid:
            *value = in->last.bsid;
            return 0;
        default:
            return 2;
    }
}
