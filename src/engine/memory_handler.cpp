/*
 * Turns a command whose data sits in memory into a result object, without touching a file. Handle
 * unwraps the request step by step (command, parameters, data object, bytes), then lets the audio
 * probe and, failing that, the image detector name the content. AudioFormat or PictureFormat packs
 * what was found into a little-endian header inside a MediaFormat. That format and the buffer go
 * into a new MemorySegment, and *result is written only once every step has succeeded.
 */
#include "engine/memory_handler.h"

#include <cstring>

#include "engine/eng_ref.h"
#include "engine/media_buf.h"
#include "engine/media_cmd.h"
#include "engine/memory_segment.h"
#include "image/image_type_detector.h"
#include "audio/audio_probe_registry.h"

namespace {

// Low byte first, so 0x0162 is stored as 62 01; bits above the sixteenth are dropped.
void Put16(BYTE* p, std::uint32_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

void Put32(BYTE* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// The WAVE format tag of a probe kind and its stream record; false for a
// kind the in-memory source does not take.
bool FormatTag(std::uint32_t kind, const AudioStreamInfo& info, std::uint16_t* tag) {
    // The return value depends on the kind alone, never on the record. Handle relies on this when
    // it passes an empty record just to learn whether a kind is taken.
    switch (kind) {
        case kAudioKindMpeg1:
        case kAudioKindMpeg2:
        case kAudioKindMpeg25:
        case 4:
            // MPEG-1 layers I and II are MPEG; everything else MPEG layer 3.
            *tag = info.formatVersion == 1 && (info.variantExtra == 1 || info.variantExtra == 2) ? 0x0050
                                                                                                 : 0x0055;
            return true;
        case kAudioKindWav:
            *tag = info.formatTag;
            return true;
        case kAudioKindWma:
            *tag = 0x0162;
            return true;
        case kAudioKindAac:
            *tag = info.formatVersion == 1 ? 0x0180 : 0xA106;
            return true;
        // Tag 0 is WAVE_FORMAT_UNKNOWN, yet the kind is accepted: refusal is told by the return
        // value, not by the tag.
        case kAudioKindM4a:
            *tag = 0;
            return true;
        case kAudioKindAc3:
            *tag = 0x2000;
            return true;
        default:
            return false;
    }
}

// Average bytes per second from the record, in the unit its parser writes.
std::uint32_t AvgBytesPerSec(std::uint32_t kind, const AudioStreamInfo& info) {
    // 64 bits wide so that the products below cannot wrap before the division by 8.
    std::uint64_t bytes = 0;
    switch (kind) {
        case kAudioKindWav:  // a compressed payload's rate is in bit/s, PCM's comes from the format
            // With no bit rate, 2 channels of 16 bits at 44100 Hz give 2 * 16 * 44100 / 8 =
            // 176400. The cast on the first factor makes the whole product 64-bit.
            bytes = info.bitRate ? info.bitRate / 8
                                 : static_cast<std::uint64_t>(info.channels) * info.bitsPerSample *
                                       info.sampleRate / 8;
            break;
        case kAudioKindWma:
        case kAudioKindM4a:
            bytes = info.bitRate / 8;
            break;
        // A record of 128 gives 128 * 1000 / 8 = 16000 bytes per second.
        default:  // kbit/s
            bytes = static_cast<std::uint64_t>(info.bitRate) * 1000 / 8;
            break;
    }
    // A rate too large for the 32-bit field is held at its maximum instead of wrapping to a small,
    // plausible one.
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

// 18 bytes: format tag, channels, rate, average bytes per second, block
// alignment 1, bits per sample, no extra bytes.
bool AudioFormat(std::uint32_t kind, const AudioStreamInfo& info, MediaFormat* format) {
    std::uint16_t tag = 0;
    if (!FormatTag(kind, info, &tag)) return false;
    BYTE w[18] = {};
    Put16(w + 0, tag);
    Put16(w + 2, info.channels);
    Put32(w + 4, info.sampleRate);
    Put32(w + 8, AvgBytesPerSec(kind, info));
    Put16(w + 12, 1);
    Put16(w + 14, info.bitsPerSample);
    Put16(w + 16, 0);
    format->SetType(VTL_MF_ADO);
    // The subtype is the same for every kind; what tells them apart is the tag at offset 0.
    format->SetSubtype(VTL_SUBMF_PCM);
    format->SetFormatType(VTL_TYPEMF_WaveFormatEx);
    return format->SetFormat(w, sizeof w);
}

// 40 bytes: size 40, width, height, 0 planes, bit count, the image type as
// the compression word, zeros.
bool PictureFormat(VTL_ImgType type, const ImageHeaderInfo& header, MediaFormat* format) {
    // The planes at offset 12 and everything from offset 20 on are never written and keep the
    // zeros set here.
    BYTE h[40] = {};
    Put32(h + 0, 40);
    Put32(h + 4, header.dwWidth);
    Put32(h + 8, header.dwHeight);
    Put16(h + 14, header.dwBitCount);
    // This is the VTL_ImgType number, not one of the BI_ constants a BITMAPINFOHEADER normally
    // carries, so a reader must interpret it as such.
    Put32(h + 16, static_cast<std::uint32_t>(type));
    format->SetType(VTL_MF_IMG);
    format->SetSubtype(VTL_SUBMF_UNKNOWN);
    format->SetFormatType(VTL_TYPEMF_BITMAP);
    return format->SetFormat(h, sizeof h);
}

}  // namespace

InMemoryHandler::InMemoryHandler(IUnknown* outer) : MediaHandler(outer) {}

HRESULT InMemoryHandler::Handle(IEngMediaObj* request, IEngMediaObj** result) {
    if (!request || !result) return E_POINTER;
    MediaCmd cmd;
    if (FAILED(request->GetCmd(cmd))) return E_FAIL;
    EngRef<IEngMediaCmdParams> params;
    if (FAILED(cmd.GetParams(params.Put())) || !params) return E_FAIL;
    if (const HRESULT hr = ReadOnlyCommand(cmd.Command()); FAILED(hr)) return hr;

    EngRef<IUnknown> data;
    if (FAILED(params->GetData(data.Put())) || !data) return E_FAIL;
    void* p = nullptr;
    if (FAILED(data->QueryInterface(IID_IVTLMediaBuf, &p)) || !p) return E_FAIL;
    EngRef<IVTLMediaBuf> buffer(static_cast<IVTLMediaBuf*>(p));
    BYTE* bytes = nullptr;
    DWORD length = 0;
    // The bytes belong to the buffer object, so buffer has to stay referenced for as long as they
    // are probed.
    if (FAILED(buffer->GetBufferAndLength(&bytes, &length)) || !bytes) return E_FAIL;

    MediaFormat format;
    {
        AudioProbeRegistry registry;
        ImageTypeDetector detector;
        AudioProbeResult probe{};
        // Audio is asked first, so a buffer that both detectors would accept is answered as audio.
        if (registry.ProbeBuffer(bytes, length, &probe)) {
            AudioStreamInfo info{};
            AudioProbeResult again{};
            std::uint16_t tag = 0;
            // The kind is checked before the stream details are parsed; info is still empty here
            // and tag is discarded.
            if (!FormatTag(probe.kind, info, &tag)) return E_FAIL;
            // A format of zeros would be a failure reported as success.
            if (registry.ProbeBufferInfo(bytes, length, &again, &info) != 2) return E_FAIL;
            // The kind passed FormatTag above, so a false here can only come from storing the
            // format, hence the out-of-memory code.
            if (!AudioFormat(probe.kind, info, &format)) return E_OUTOFMEMORY;
        } else {
            VTL_ImgType type = VTL_IMG_UNKNOWN;
            // A range test: it depends on the accepted picture types lying between BMP and GIF in
            // the enum's order.
            if (detector.DetectMemory(bytes, length, &type) != 0 || type < VTL_IMG_BMP || type > VTL_IMG_GIF)
                return E_FAIL;
            ImageHeaderInfo header{};
            if (detector.ReadMemoryHeader(bytes, length, &header) != 0) return E_FAIL;
            if (!PictureFormat(type, header, &format)) return E_OUTOFMEMORY;
        }
    }

    EngRef<IEngMediaSeg> segment;
    HRESULT hr = CreateEngObject<MemorySegment>(segment.Put());
    if (FAILED(hr)) return hr;
    hr = segment->SetSegType(format);
    if (FAILED(hr)) return hr;
    VTL_MEDIA_OUTPUT_DATA_BUFFER record{};
    // The record only borrows the pointer; SetSegData takes the segment's own reference, so the
    // data outlives this call.
    record.pBuffer = buffer.Get();
    hr = segment->SetSegData(record);
    if (FAILED(hr)) return hr;
    EngRef<IEngMediaObj> answer;
    // Asks the same object for its media object interface; the reference gained here is the one
    // the caller receives.
    hr = EngQuery(segment.Get(), answer.Put());
    if (FAILED(hr)) return hr;
    *result = answer.Detach();
    return S_OK;
}
