// The in-memory source: a "?M?" read whose command carries a parameters
// object with the data, typed as audio or as a picture and answered with a
// memory segment of a WAVEFORMATEX or BITMAPINFOHEADER format.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/eng_ref.h"
#include "engine/eng_result_interfaces.h"
#include "engine/media_agent.h"
#include "engine/memory_handler.h"
#include "engine/memory_segment.h"
#include "engine_doubles.h"

ENG_INTERFACE_ID(IVTLMediaBuf, IID_IVTLMediaBuf);

namespace {

using Bytes = std::vector<std::uint8_t>;

// A data object: a media buffer over a copy of some bytes.
class DataBuffer : public EngInterfaces<NonDelegatingUnknown, IVTLMediaBuf> {
public:
    // The bytes are taken by value and moved in, so the caller's vector stays independent of the
    // buffer.
    DataBuffer(IUnknown* outer, Bytes bytes) : EngInterfaces(outer), bytes_(std::move(bytes)) {}
    HRESULT SetLength(DWORD) override { return E_NOTIMPL; }
    HRESULT GetMaxLength(DWORD* length) override {
        *length = static_cast<DWORD>(bytes_.size());
        return S_OK;
    }
    // Both outputs are required. An empty block still writes null and 0 before it answers E_FAIL,
    // so a caller has to look at the result and not only at the outputs.
    HRESULT GetBufferAndLength(BYTE** data, DWORD* length) override {
        if (!data || !length) return E_FAIL;
        *data = bytes_.empty() ? nullptr : bytes_.data();
        *length = static_cast<DWORD>(bytes_.size());
        return bytes_.empty() ? E_FAIL : S_OK;
    }

private:
    // Not resized after construction, so a pointer from GetBufferAndLength stays valid as long as
    // this object lives.
    Bytes bytes_;
};

// The parameters object of the request: hands out the data object.
class DataParams : public EngInterfaces<NonDelegatingUnknown, IEngMediaCmdParams> {
public:
    // Holds a raw pointer with a reference of its own, taken here and given back in the
    // destructor. Null is allowed and means a request without data.
    DataParams(IUnknown* outer, IUnknown* data) : EngInterfaces(outer), data_(data) {
        if (data_) data_->AddRef();
    }
    ~DataParams() override {
        if (data_) data_->Release();
    }
    // The caller receives its own reference and must release it. With no data object the answer is
    // still S_OK, with a null pointer.
    HRESULT GetData(IUnknown** data) override {
        if (!data) return E_POINTER;
        *data = data_;
        if (data_) data_->AddRef();
        return S_OK;
    }

private:
    IUnknown* data_;
};

Bytes FileBytes(const char* folder, const char* name) {
    return testsupport::ReadFile(testsupport::DataDir() / folder / name);
}

// A "?M?" request through the engine agent carrying bytes.
HRESULT ReadMemory(const Bytes& bytes, EngRef<IEngMediaObj>* result, EngCmd command = ENG_CMD_READ,
                   EngRef<IVTLMediaBuf>* dataOut = nullptr) {
    // Builds the chain from the inside out: buffer, parameters object, request. Each holder takes
    // its own reference, so the local ones can go when the function returns.
    EngRef<IVTLMediaBuf> data;
    EXPECT_EQ(CreateEngObject<DataBuffer>(data.Put(), bytes), S_OK);
    EngRef<IEngMediaCmdParams> params;
    EXPECT_EQ(CreateEngObject<DataParams>(params.Put(), static_cast<IUnknown*>(data.Get())), S_OK);
    EngRef<IEngMediaObj> request;
    EXPECT_EQ(CreateEngMediaObj(request.Put()), S_OK);
    request->SetCmd(MediaCmd(command, ENG_OP_SYNC, params.Get()));
    request->SetSrcLoc("?M?");
    EngRef<IEngMediaAgent> handler;
    // The handler is created directly, so nothing is routed by the marker here;
    // TheAgentRoutesTheMarker covers that path.
    EXPECT_EQ(CreateEngObject<InMemoryHandler>(handler.Put()), S_OK);
    const HRESULT hr = handler->Handle(request.Get(), result->Put());
    // Hands the test's reference to the caller, who can then compare the buffer's address with the
    // one the segment returns.
    if (dataOut) *dataOut = std::move(data);
    return hr;
}

// Reads n little-endian bytes from the highest down, so 44 AC gives 0xAC44, which is 44100. n may
// be at most 4, or the upper bytes are shifted out of the 32-bit result.
std::uint32_t Le(const BYTE* p, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

struct Format {
    // Stays E_FAIL when the result has no segment interface, so SegType reports that as a failure
    // too.
    HRESULT hr = E_FAIL;
    MediaFormat format;
};

Format SegType(IEngMediaObj* result, UINT index = 0) {
    Format f;
    EngRef<IEngMediaSeg> seg;
    EXPECT_EQ(EngQuery(result, seg.Put()), S_OK);
    if (seg) f.hr = seg->GetSegType(&f.format, index);
    return f;
}

}  // namespace

TEST(MemorySource, AudioBlocksGiveAWaveFormat) {
    // The average is in bytes per second: 128 kbit/s gives 128000 / 8 = 16000, and 16-bit stereo
    // PCM at 44100 Hz gives 44100 * 2 * 2 = 176400. A 0 in bits means that field is not checked.
    // The all-zero AAC row selects the separate branch below.
    const struct {
        const char* file;
        std::uint16_t tag;
        std::uint16_t channels;
        std::uint32_t rate;
        std::uint32_t avgBytes;
        std::uint16_t bits;
    } cases[] = {
        {"mp3-cbr128-44k.mp3", 0x0055, 2, 44100, 16000, 0},  // layer III: MPEG layer 3
        {"mp2-192k-48k.mp2", 0x0050, 2, 48000, 24000, 0},    // MPEG-1 layer II
        {"mp3-mpeg2-22k.mp3", 0x0055, 2, 22050, 8000, 0},
        {"pcm-44k-stereo.wav", 0x0001, 2, 44100, 176400, 16},  // the file's own tag
        // Compressed payloads in WAV: the file's own average, not the PCM figure.
        {"wav-ac3-192k.wav", 0x2000, 2, 48000, 24000, 16},
        {"wav-mp3-128k.wav", 0x0055, 2, 44100, 16000, 0},
        {"aac-adts-lc.aac", 0, 0, 0, 0, 0},
        {"ac3-192k-stereo.ac3", 0x2000, 2, 48000, 24000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EngRef<IEngMediaObj> result;
        EngRef<IVTLMediaBuf> data;
        ASSERT_EQ(ReadMemory(FileBytes("audio", c.file), &result, ENG_CMD_READ, &data), S_OK);
        EngMediaType type = ENG_MEDIA_UNKNOWN;
        EXPECT_EQ(result->GetType(&type), S_OK);
        EXPECT_EQ(type, ENG_MEDIA_MEMORY);
        const Format f = SegType(result.Get());
        ASSERT_EQ(f.hr, S_OK);
        EXPECT_EQ(f.format.majortype, VTL_MF_ADO);
        EXPECT_EQ(f.format.subtype, VTL_SUBMF_PCM);
        EXPECT_EQ(f.format.formattype, VTL_TYPEMF_WaveFormatEx);
        // An ASSERT, because the reads below go up to byte 17. The fields lie at 0 tag, 2
        // channels, 4 rate, 8 average bytes, 12 block align, 14 bits and 16 cbSize, which makes 18
        // bytes.
        ASSERT_EQ(f.format.cbFormat, 18u);
        // Points into the block described by f, so f has to outlive these reads.
        const BYTE* w = f.format.pbFormat;
        // Tag and channels are tested together; only the AAC row has both at 0. Its average and
        // bit depth are left unchecked.
        if (c.tag == 0 && c.channels == 0) {
            // ADTS MPEG-4 AAC: 0xA106 (the record's version is not 1), and
            // the stream's own channels and rate.
            EXPECT_EQ(Le(w, 2), 0xA106u);
            EXPECT_EQ(Le(w + 2, 2), 2u);
            EXPECT_EQ(Le(w + 4, 4), 44100u);
        } else {
            EXPECT_EQ(Le(w, 2), c.tag);
            EXPECT_EQ(Le(w + 2, 2), c.channels);
            EXPECT_EQ(Le(w + 4, 4), c.rate);
            EXPECT_EQ(Le(w + 8, 4), c.avgBytes);
            if (c.bits) {
                EXPECT_EQ(Le(w + 14, 2), c.bits);
            }
        }
        EXPECT_EQ(Le(w + 12, 2), 1u);  // nBlockAlign
        EXPECT_EQ(Le(w + 16, 2), 0u);  // cbSize

        // The data object itself is the segment's data.
        EngRef<IEngMediaSeg> seg;
        ASSERT_EQ(EngQuery(result.Get(), seg.Put()), S_OK);
        VTL_MEDIA_OUTPUT_DATA_BUFFER out{};
        ASSERT_EQ(seg->GetSegData(&out), S_OK);
        // Compares addresses, so a copy with equal bytes would fail. The reference kept in data
        // makes sure the buffer is still alive at this point.
        EXPECT_EQ(out.pBuffer, data.Get());
        // GetSegData adds a reference for the caller, which must be given back.
        out.pBuffer->Release();
    }
}

TEST(MemorySource, PictureBlocksGiveABitmapHeader) {
    const struct {
        const char* file;
        VTL_ImgType type;
        std::uint32_t width, height, bits;
    } cases[] = {
        {"png-rgb8.png", VTL_IMG_PNG, 64, 48, 24},
        {"jpeg-exif.jpg", VTL_IMG_JPG, 64, 48, 24},
        {"bmp-8.bmp", VTL_IMG_BMP, 64, 48, 8},
        {"gif87a.gif", VTL_IMG_GIF, 64, 48, 8},
        // The type detector's header summary gives a 24-bit PCX its 8 bits
        // per pixel and plane.
        {"pcx-24bit.pcx", VTL_IMG_PCX, 64, 48, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EngRef<IEngMediaObj> result;
        ASSERT_EQ(ReadMemory(FileBytes("image/results", c.file), &result), S_OK);
        const Format f = SegType(result.Get());
        ASSERT_EQ(f.hr, S_OK);
        EXPECT_EQ(f.format.majortype, VTL_MF_IMG);
        EXPECT_EQ(f.format.subtype, VTL_SUBMF_UNKNOWN);
        EXPECT_EQ(f.format.formattype, VTL_TYPEMF_BITMAP);
        ASSERT_EQ(f.format.cbFormat, 40u);
        // The header is 40 bytes: size at 0, width at 4, height at 8, planes at 12, bits at 14,
        // compression at 16, then five 4-byte fields up to the end.
        const BYTE* h = f.format.pbFormat;
        EXPECT_EQ(Le(h, 4), 40u);
        EXPECT_EQ(Le(h + 4, 4), c.width);
        EXPECT_EQ(Le(h + 8, 4), c.height);
        EXPECT_EQ(Le(h + 12, 2), 0u);  // biPlanes
        EXPECT_EQ(Le(h + 14, 2), c.bits);
        // The compression field carries the picture type code here, so a reader must not take it
        // for a BI_ value.
        EXPECT_EQ(Le(h + 16, 4), static_cast<std::uint32_t>(c.type));
        // The image size, both resolutions and both colour counts stay 0.
        for (int i = 20; i < 40; ++i) EXPECT_EQ(h[i], 0) << i;
        // Index 1 answers the same format, 2 none.
        const Format again = SegType(result.Get(), 1);
        ASSERT_EQ(again.hr, S_OK);
        ASSERT_EQ(again.format.cbFormat, 40u);
        EXPECT_EQ(std::memcmp(again.format.pbFormat, h, 40), 0);
        EXPECT_EQ(SegType(result.Get(), 2).hr, E_FAIL);
    }
}

TEST(MemorySource, RefusedBlocksAndCommands) {
    EngRef<IEngMediaObj> result;
    // TGA and TIFF pictures, text, and an empty block.
    for (const Bytes& bytes :
         {FileBytes("image/results", "tga-type2.tga"), FileBytes("image/results", "tiff-le.tif"),
          Bytes{'h', 'e', 'l', 'l', 'o'}, Bytes{}}) {
        // The same result is used for each block, so the check after it also shows that a refusal
        // leaves no object behind.
        EXPECT_EQ(ReadMemory(bytes, &result), E_FAIL);
        EXPECT_FALSE(result);
    }
    const Bytes png = FileBytes("image/results", "png-rgb8.png");
    // The picture itself is readable, as the test above shows, so these refusals come from the
    // command alone. Execute and write answer E_NOTIMPL, while none answers E_FAIL.
    EXPECT_EQ(ReadMemory(png, &result, ENG_CMD_EXECUTE), E_NOTIMPL);
    EXPECT_EQ(ReadMemory(png, &result, ENG_CMD_WRITE), E_NOTIMPL);
    EXPECT_EQ(ReadMemory(png, &result, ENG_CMD_NONE), E_FAIL);

    // No parameters object, or one without data, or data that is no buffer.
    EngRef<IEngMediaAgent> handler;
    ASSERT_EQ(CreateEngObject<InMemoryHandler>(handler.Put()), S_OK);
    EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, "?M?");
    EXPECT_EQ(handler->Handle(request.Get(), result.Put()), E_FAIL);
    EngRef<IEngMediaCmdParams> empty;
    ASSERT_EQ(CreateEngObject<TestParams>(empty.Put(), false), S_OK);
    // SetCmd replaces the stored command, so one request serves all the cases in turn.
    request->SetCmd(MediaCmd(ENG_CMD_READ, ENG_OP_SYNC, empty.Get()));
    EXPECT_EQ(handler->Handle(request.Get(), result.Put()), E_FAIL);
    EngRef<IEngMediaCmdParams> self;
    ASSERT_EQ(CreateEngObject<TestParams>(self.Put(), true), S_OK);
    request->SetCmd(MediaCmd(ENG_CMD_READ, ENG_OP_SYNC, self.Get()));
    EXPECT_EQ(handler->Handle(request.Get(), result.Put()), E_FAIL);
    EXPECT_EQ(handler->Handle(nullptr, result.Put()), E_POINTER);
    EXPECT_EQ(handler->Handle(request.Get(), nullptr), E_POINTER);
}

TEST(MemorySource, TheAgentRoutesTheMarker) {
    EngRef<IVTLMediaBuf> data;
    ASSERT_EQ(CreateEngObject<DataBuffer>(data.Put(), FileBytes("image/results", "gif87a.gif")), S_OK);
    EngRef<IEngMediaCmdParams> params;
    ASSERT_EQ(CreateEngObject<DataParams>(params.Put(), static_cast<IUnknown*>(data.Get())), S_OK);
    EngRef<IEngMediaObj> request;
    ASSERT_EQ(CreateEngMediaObj(request.Put()), S_OK);
    request->SetCmd(MediaCmd(ENG_CMD_READ, ENG_OP_SYNC, params.Get()));
    // Lower case here and upper case in ReadMemory: both spellings are accepted, and the result
    // gives back the source as it was written.
    request->SetSrcLoc("?m?");
    EngRef<IEngMediaAgent> agent;
    // Uses the whole handler table, so the choice of the in-memory handler is tested along with
    // its answer.
    ASSERT_EQ(CreateMediaAgent(agent.Put(), &EngineHandlers()), S_OK);
    EngRef<IEngMediaObj> result;
    ASSERT_EQ(agent->Handle(request.Get(), result.Put()), S_OK);
    EngineString loc;
    result->GetSrcLoc(loc);
    EXPECT_EQ(loc.str(), "?m?");
    EXPECT_EQ(SegType(result.Get()).format.majortype, VTL_MF_IMG);
}

TEST(MemorySource, SegmentHoldsWhatItIsGiven) {
    EngRef<IEngMediaSeg> seg;
    ASSERT_EQ(CreateEngObject<MemorySegment>(seg.Put()), S_OK);
    VTL_MEDIA_OUTPUT_DATA_BUFFER out{};
    // A segment without a buffer answers E_POINTER, the same code as for a null output. Its type,
    // in contrast, can be read and is unknown.
    EXPECT_EQ(seg->GetSegData(&out), E_POINTER);
    EXPECT_EQ(seg->GetSegData(nullptr), E_POINTER);
    MediaFormat none;
    EXPECT_EQ(seg->GetSegType(&none, 0), S_OK);
    EXPECT_EQ(none.majortype, VTL_MF_UNKNOWN);
    EXPECT_EQ(seg->GetSegType(nullptr, 0), E_POINTER);
    LONGLONG a = 0, b = 0;
    // Times are not kept through this pair of calls; they travel with the buffer in SetSegData and
    // GetSegData.
    EXPECT_EQ(seg->GetSegTS(&a, &b), E_NOTIMPL);
    EXPECT_EQ(seg->SetSegTS(1, 2), E_NOTIMPL);

    IVTLMediaBuf* first = nullptr;
    IVTLMediaBuf* second = nullptr;
    ASSERT_EQ(CreateMediaBuf(&first, 4, 1), S_OK);
    ASSERT_EQ(CreateMediaBuf(&second, 4, 1), S_OK);
    // The values are buffer, status, timestamp and length. The struct holds no reference of its
    // own, so overwriting it below releases nothing.
    VTL_MEDIA_OUTPUT_DATA_BUFFER given{first, 5, 10, 20};
    ASSERT_EQ(seg->SetSegData(given), S_OK);
    given = {second, 6, 30, 40};
    ASSERT_EQ(seg->SetSegData(given), S_OK);
    // The replaced buffer is let go; the new one answers with its values.
    EXPECT_EQ(first->Release(), 0u);
    ASSERT_EQ(seg->GetSegData(&out), S_OK);
    EXPECT_EQ(out.pBuffer, second);
    EXPECT_EQ(out.dwStatus, 6u);
    EXPECT_EQ(out.rtTimestamp, 30);
    EXPECT_EQ(out.rtTimelength, 40);
    out.pBuffer->Release();
    // Drops the test's own reference; the segment keeps the buffer until it is replaced or the
    // segment goes.
    second->Release();
    given.pBuffer = nullptr;
    EXPECT_EQ(seg->SetSegData(given), E_POINTER);
}
