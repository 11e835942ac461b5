// Stream selection and decoder set-up, the active-stream table, the entry
// of sample reading and the hand-out of frames and audio samples.
#include <cmath>

#include "asf/asf_data_common.h"

using namespace asfdata;

namespace {

// Values for Selection::audioFailure, where 0 means no failure. Only the second one is told apart
// when asf_open_decoders chooses its result.
constexpr std::uint32_t kAudioFailed = 10;
constexpr std::uint32_t kAudioNotDecodable = 12;

std::uint32_t Fourcc(const char (&s)[5]) { return WmvFourcc(s); }

// The formats SelectVideo creates a decoder for. A stream of another format that is marked
// decodable is read as stored bytes instead.
bool DecoderFourcc(std::uint32_t f) {
    for (const std::uint32_t c : {Fourcc("WMV1"), Fourcc("WMV2"), Fourcc("WMV3"), Fourcc("MP4S"), Fourcc("MP43"),
                                  Fourcc("MP42")})
        if (f == c) return true;
    return false;
}

// Clears what a stream's reading state holds; the decoder stays.
void ClearReading(AsfStreamData& d) {
    d.queue.Empty();
    d.objectTime = d.nextObjectTime = 0;
    d.nextTimeSet = 0;
    d.bytesLeftPayload = d.bytesLeftObject = 0;
    d.copyInProgress = 0;
    d.newObject = 0;
    d.objectCounter = 0;
    d.bytesStored = d.objectSize = d.objectNumber = 0;
    d.objectKey = 0;
    d.done = d.pending = 0;
    d.lastPieceGiven = 0;
}

// Leaves decoderState and firstObject alone: StartAudio sets the first and asf_open_decoders
// clears the second.
void ClearAudio(AsfAudioStream& a) {
    ClearReading(a.data);
    a.newBlock = 0;
    a.bytesLeftBlock = 0;
    a.decodeTime = 0;
    a.pcmBoundary = a.nextObject = 0;
}

// Working state of one asf_open_decoders call. The methods return a status only for errors that
// must end the call, such as lack of memory. A decoder that cannot be set up is noted in a failure
// field instead, so the remaining streams are still handled.
struct Selection {
    AsfReader* r;
    // Where newly started cursors are placed, without the preroll. It stays 0 in queued mode,
    // where Place does nothing.
    std::uint64_t startTime = 0;
    // Hold the latest failure of each kind; with two failing video streams only the second one's
    // code is left.
    std::uint32_t audioFailure = 0, videoFailure = 0;

    // Gives a stream its buffer once, in queued mode only. A stream that already has one keeps it,
    // and its capacity, when it is selected again in another mode. An allocation failure becomes a
    // status here, so no exception leaves the selection.
    AsfStatus Queue(AsfStreamData& d, std::uint32_t kind, bool decodedVideo) {
        if (r->readMode != kAsfReadQueued || !d.queue.data.empty()) return ASF_OK;
        const std::uint32_t capacity = asf_queue_capacity(r, kind, decodedVideo);
        try {
            d.queue.data.assign(capacity, 0);
        } catch (const std::bad_alloc&) {
            return ASF_NO_MEMORY;
        }
        d.queue.capacity = capacity;
        d.queue.grown = 0;
        d.queue.Empty();
        return ASF_OK;
    }

    // Places a stream's cursor at the start time. A stream without a
    // payload there starts where it is; a failed read is passed up.
    AsfStatus Place(AsfStreamCommon& s) {
        if (r->readMode != kAsfReadCursor) return ASF_OK;
        AsfStreamData& d = s.data;
        d.cursor = AsfCursor{};
        d.cursor.current = r->firstPacketOffset;
        d.cursor.next = r->nextPacketOffset;
        d.cursor.state = kAsfCursorReadPacket;
        d.nextObjectTime = 0;
        std::uint64_t reached = 0;
        const AsfStatus st = asf_position_stream_cursor(r, s.streamNumber, startTime, &reached);
        return st == ASF_READ_FAILED || st == ASF_SHORT_READ ? st : ASF_OK;
    }

    // A stream already being read keeps its position where possible: only its flags change.
    // StartAudio, which clears the reading state, runs when an existing decoder is no longer in
    // the active table, when a decoder has just been created, or when an unselected stream is to
    // be read as stored bytes.
    AsfStatus SelectAudio(AsfAudioStream& a, std::uint16_t index, std::uint32_t mode) {
        AsfStreamData& d = a.data;
        if (mode == kAsfModeDecoded) {
            if (a.wmaDecoder.Get()) {
                if (AsfActiveStream* e = asf_find_active(r, kAsfKindAudio, index)) {
                    e->finished = 0;
                    d.deselect = 0;
                    return ASF_OK;
                }
                return StartAudio(a, true);
            }
            // Unlike a decoder that fails to be created, this takes the stream out of reading
            // altogether. The caller gets the failure code, not stored bytes it did not ask for.
            if (!a.decodable || a.wmaVersion < 1 || a.wmaVersion > 4) {
                a.decoded = 0;
                d.selected = 0;
                d.deselect = 1;
                audioFailure = kAudioNotDecodable;
                return ASF_OK;
            }
            if (asf_create_wma(r, &a)) return StartAudio(a, true);
            // A decoder that cannot be created leaves the stream read as
            // stored bytes.
            audioFailure = kAudioFailed;
            mode = kAsfModeCompressed;
        }
        if (mode == kAsfModeCompressed) {
            // A stream that is already selected goes on from where it is; only the hand-out
            // changes from samples to stored bytes.
            if (!d.selected) {
                if (const AsfStatus st = StartAudio(a, false)) return st;
            }
            a.decoded = 0;
            d.deselect = 0;
            return ASF_OK;
        }
        // Switching off a selected stream only requests it: selected and decoded stay as they are
        // and deselect is raised.
        if (!d.selected) a.decoded = 0;
        d.deselect = 1;
        return ASF_OK;
    }

    // The buffer comes first, so that a failed allocation leaves the stream unselected. Place
    // comes last, because ClearAudio would wipe the reading state it sets up.
    AsfStatus StartAudio(AsfAudioStream& a, bool decoded) {
        if (const AsfStatus st = Queue(a.data, kAsfKindAudio, false)) return st;
        ClearAudio(a);
        a.decoderState = 4;
        a.decoded = decoded ? 1 : 0;
        a.data.selected = 1;
        a.data.deselect = 0;
        return Place(a);
    }

    // Starts a stream's reading as stored bytes.
    AsfStatus Compressed(AsfVideoStream& v) {
        AsfStreamData& d = v.data;
        // Starts only an unselected stream. One already selected keeps its queue, position and
        // object state, and just has a pending switch-off withdrawn.
        if (!d.selected) {
            if (const AsfStatus st = Queue(d, kAsfKindVideo, false)) return st;
            v.decoded = 0;
            d.selected = 1;
            ClearReading(d);
            if (const AsfStatus st = Place(v)) return st;
        }
        d.deselect = 0;
        return ASF_OK;
    }

    // Has the decoder read the stream's codec data. The decoder is given no bytes here; it draws
    // them through the input it was created with, so the stream is first made current and put in
    // codecPrivateMode. That mode is still on at return, and SelectVideo must turn it off before
    // normal reading.
    AsfStatus ReadSequenceHeader(AsfVideoStream& v, std::uint16_t index) {
        AsfStreamData& d = v.data;
        r->currentVideo = index;
        v.codecPrivateMode = 1;
        v.codecPrivateRead = 0;
        d.bytesLeftPayload = 0;
        d.queue.readPos = 0;
        if (r->readMode == kAsfReadQueued) {
            // The codec data is what biSize counts beyond the 40 bytes of the bitmap header,
            // limited to the bytes really held. A biSize of 45 with 4 bytes held gives 4, and a
            // biSize below 40 gives 0 instead of wrapping round.
            const std::uint32_t length = std::min<std::uint32_t>(
                v.bitmap.biSize > 40 ? v.bitmap.biSize - 40 : 0, static_cast<std::uint32_t>(v.codecData.size()));
            // Only ever grows the buffer, so the copy fits even when the queue was sized smaller
            // than the header.
            if (d.queue.data.size() < length) d.queue.data.resize(length);
            std::copy(v.codecData.begin(), v.codecData.begin() + length, d.queue.data.begin());
            d.queue.used = length;
        }
        const WmvStatus st = wmv_decode_sequence_header(static_cast<WmvDecoder*>(v.wmvDecoder.Get()));
        return st == WMV_OK ? ASF_OK : ASF_VIDEO_DECODER_FAILED;
    }

    // Creates the decoder and hands its ownership to the stream. Width and height are parameters
    // because a sprite stream is created a second time with the size its first decoder reports.
    AsfStatus CreateWmv(AsfVideoStream& v, std::uint16_t index, std::int32_t width, std::int32_t height) {
        // Stays 0 when the file has no bitrate table or no entry for this stream. Should several
        // entries match, the last one is used.
        std::uint32_t rate = 0;
        if (r->bitrateTableFlag) {
            const int entries = std::min<int>(r->totalStreams, r->bitrateEntries);
            for (int i = 0; i < entries; ++i)
                if (r->bitrateTable[static_cast<std::size_t>(i)].flags == v.streamNumber)
                    rate = r->bitrateTable[static_cast<std::size_t>(i)].averageBitrate;
        }
        const std::uint32_t fourcc = v.bitmap.biCompression;
        const bool wmv3 = fourcc == Fourcc("WMV3");
        // Codec data is passed at creation for WMV3 only; other formats get a null pointer and
        // length 0.
        const std::uint32_t privateLength =
            wmv3 ? std::min<std::uint32_t>(v.bitmap.biSize > 40 ? v.bitmap.biSize - 40 : 0,
                                           static_cast<std::uint32_t>(v.codecData.size()))
                 : 0;
        WmvDecoder* decoder = nullptr;
        const WmvStatus st = wmv_create_decoder(&decoder, &r->videoInput, fourcc, 0.0f, rate, width, height,
                                                r->postProcessing, wmv3 && privateLength ? v.codecData.data() : nullptr,
                                                privateLength, wmv3 ? 1 : 0);
        if (st != WMV_OK || !decoder) return ASF_VIDEO_DECODER_FAILED;
        // Attach is given the destroying function with the decoder, so Reset can free it without
        // knowing its type.
        v.wmvDecoder.Attach(decoder, [](void* h) { wmv_destroy_decoder(static_cast<WmvDecoder*>(h)); });
        (void)index;
        return ASF_OK;
    }

    // For decoded output the order is: create the decoder, get the queue, read the sequence header
    // where the format has one, clear what that left behind, then mark the stream selected and
    // place its cursor. Failures of the decoder are noted in videoFailure and return ASF_OK, so
    // that other streams are still set up.
    AsfStatus SelectVideo(AsfVideoStream& v, std::uint16_t index, std::uint32_t mode) {
        AsfStreamData& d = v.data;
        if (mode == kAsfModeOff) {
            if (!d.selected) v.decoded = 0;
            d.deselect = 1;
            return ASF_OK;
        }
        if (mode == kAsfModeCompressed) return Compressed(v);
        // An unknown mode drops the stream at once, whereas kAsfModeOff above leaves a selected
        // one selected and only raises deselect.
        if (mode != kAsfModeDecoded) {
            v.decoded = 0;
            d.selected = 0;
            d.deselect = 1;
            return ASF_OK;
        }
        if (v.outputFormatCode > 11) {
            videoFailure = ASF_BAD_OUTPUT_FORMAT;
            return ASF_OK;
        }
        if (v.wmvDecoder.Get()) {
            // Still active, so reading goes on at the same place and a pending switch-off is
            // withdrawn.
            if (AsfActiveStream* e = asf_find_active(r, kAsfKindVideo, index)) {
                e->finished = 0;
                d.deselect = 0;
                return ASF_OK;
            }
            // The decoder is kept from an earlier selection, so neither it nor its sequence header
            // is set up again; only the reading state starts afresh.
            v.decoded = 1;
            d.selected = 1;
            ClearReading(d);
            v.codecPrivateMode = 0;
            return Place(v);
        }
        if (!v.decodable) {
            v.decoded = 0;
            d.selected = 0;
            d.deselect = 1;
            videoFailure = ASF_NO_VIDEO_DECODER;
            return ASF_OK;
        }
        if (!DecoderFourcc(v.bitmap.biCompression)) {
            // The failure is recorded although the stream can be read as stored bytes, so the
            // caller learns that it will not get pictures.
            videoFailure = ASF_NO_VIDEO_DECODER;
            v.decoded = 0;
            return Compressed(v);
        }
        AsfStatus st = CreateWmv(v, index, static_cast<std::int32_t>(v.encodedWidth),
                                 static_cast<std::int32_t>(v.encodedHeight));
        if (st != ASF_OK) {
            videoFailure = st;
            return ASF_OK;
        }
        if ((st = Queue(d, kAsfKindVideo, true)) != ASF_OK) return st;
        const std::uint32_t fourcc = v.bitmap.biCompression;
        // These formats keep set-up data outside the frames, and their decoder needs it before the
        // first frame.
        if (fourcc == Fourcc("MP4S") || fourcc == Fourcc("WMV2") || fourcc == Fourcc("WMV3")) {
            st = ReadSequenceHeader(v, index);
            auto* decoder = static_cast<WmvDecoder*>(v.wmvDecoder.Get());
            if (st == ASF_OK && fourcc == Fourcc("WMV3") && decoder && wmv_is_sprite_mode(decoder)) {
                // A sprite stream decodes at its coded size.
                const std::int32_t w = wmv_get_width(decoder), h = wmv_get_height(decoder);
                // The first decoder is freed before the second is attached. The new one knows
                // nothing of the header, which is why it is read a second time.
                v.wmvDecoder.Reset();
                st = CreateWmv(v, index, w, h);
                if (st == ASF_OK) st = ReadSequenceHeader(v, index);
            }
            if (st != ASF_OK) {
                // A decoder without its set-up decodes nothing.
                v.wmvDecoder.Reset();
                v.codecPrivateMode = 0;
                ClearReading(d);
                videoFailure = ASF_VIDEO_DECODER_FAILED;
                return ASF_OK;
            }
        }
        // From here the decoder's input has to come from the stream's packets again. Clearing the
        // reading state also removes the header bytes that queued mode put in the queue.
        v.codecPrivateMode = 0;
        ClearReading(d);
        // Has to follow ClearReading, which sets it to 0.
        d.newObject = 1;
        v.keySeen = 0;
        v.decoded = 1;
        d.selected = 1;
        d.deselect = 0;
        return Place(v);
    }

    AsfStatus SelectOther(AsfOtherStream& o, std::uint32_t mode) {
        AsfStreamData& d = o.data;
        if (mode == kAsfModeOff) {
            d.deselect = 1;
            return ASF_OK;
        }
        // Only modes above kAsfModeDecoded are refused. The rest all start the stream in the same
        // way, as there is no decoder for this kind.
        if (mode > kAsfModeDecoded) {
            d.selected = 0;
            d.deselect = 1;
            return ASF_OK;
        }
        if (!d.selected) {
            if (const AsfStatus st = Queue(d, kAsfKindOther, false)) return st;
            ClearReading(d);
            d.selected = 1;
            d.deselect = 0;
            if (const AsfStatus st = Place(o)) return st;
        }
        return ASF_OK;
    }

    // Enters a selected stream in the active table, and must run after the Select method that sets
    // the flags it reads. A stream already in the table is only marked unfinished.
    void Activate(std::uint32_t kind, std::uint16_t index, AsfStreamData& d) {
        if (!d.selected) return;
        if (AsfActiveStream* e = asf_find_active(r, kind, index)) {
            e->finished = 0;
            return;
        }
        // With queues, a stream does not join while another of its kind is active. If audio stream
        // 1 is active and audio stream 2 gets selected, stream 2 is only marked with pendingJoin.
        if (r->readMode == kAsfReadQueued && !d.deselect) {
            for (const AsfActiveStream& e : r->active) {
                if (e.kind == kind) {
                    d.pendingJoin = 1;
                    return;
                }
            }
        }
        // A full table leaves the stream out without reporting an error.
        if (r->active.size() < kAsfMaxStreams) r->active.push_back({index, kind, 0});
    }
};

}  // namespace

// The one way to reach a stream's common part without knowing its type. An unknown kind gives
// null, and the callers here test for null because the accessors can give it too.
AsfStreamCommon* asf_stream_at(AsfReader* r, std::uint32_t kind, std::uint16_t index) {
    if (kind == kAsfKindAudio) return Audio(r, index);
    if (kind == kAsfKindVideo) return Video(r, index);
    if (kind == kAsfKindOther) return Other(r, index);
    return nullptr;
}

// The result points into the active table, so it must not be kept while entries are added or
// removed.
AsfActiveStream* asf_find_active(AsfReader* r, std::uint32_t kind, std::uint16_t index) {
    for (AsfActiveStream& e : r->active)
        if (e.kind == kind && e.index == index) return &e;
    return nullptr;
}

// Translates a stream number from the file into an index within its kind, or -1 if there is none.
// The index, not the number, is what the active table and the accessors use.
int asf_stream_index(AsfReader* r, std::uint32_t kind, std::uint16_t number) {
    const std::uint16_t count = kind == kAsfKindAudio   ? r->audioCount
                                : kind == kAsfKindVideo ? r->videoCount
                                                        : r->otherCount;
    for (std::uint16_t i = 0; i < count && i < kAsfMaxStreams; ++i) {
        const AsfStreamCommon* s = asf_stream_at(r, kind, i);
        if (s && s->streamNumber == number) return i;
    }
    return -1;
}

// Takes the larger of two sizes: the bytes that arrive during the preroll at the maximum bitrate,
// with a fifth added for audio and video, and a fixed 3 or 5 seconds' worth. With a preroll of
// 3000 and a bitrate of 800000 the first is about 360000 and the second 300000, or 500000 for
// decoded video.
std::uint32_t asf_queue_capacity(const AsfReader* r, std::uint32_t kind, bool decodedVideo) {
    const float preroll = static_cast<float>(r->preroll);
    const float rate = static_cast<float>(r->maxBitrate);
    const float factor = kind == kAsfKindOther ? 1.0f : 1.2f;
    const double term = static_cast<double>(preroll * factor * 0.001f * rate * 0.125f);
    // Limited before the conversion, because converting a floating value too large for the integer
    // type is undefined.
    const std::uint64_t first = term >= 4294967295.0 ? 0xFFFFFFFFull : static_cast<std::uint64_t>(term);
    const std::uint64_t second = static_cast<std::uint64_t>(r->maxBitrate / 8) * (decodedVideo ? 5 : 3);
    std::uint64_t capacity = std::max(first, second);
    // No queue needs more than the file holds, twice over for its headers.
    const std::uint64_t cap = r->fileSize >= 0 ? 2 * static_cast<std::uint64_t>(r->fileSize) + 65536 : 1u << 26;
    // A file of 100000 bytes limits the queue to 265536, however high the bitrate in its header.
    // When the file size is negative the limit is 67108864.
    return static_cast<std::uint32_t>(std::min(capacity, cap));
}

// Applies one requested mode to each stream. The caller must pass as many entries as the reader's
// stream list has, since that list sets the loop's length. Changes made for earlier entries stay
// when a later one ends the call, and a set-up failure result does not undo the streams that did
// start.
AsfStatus asf_open_decoders(AsfReader** handle, const AsfStreamEntry* selection) {
    if (!handle || !Parsed(*handle) || !selection) return ASF_BAD_ARGUMENT;
    AsfReader* r = *handle;
    Selection sel{r};
    // Streams started now should join where reading has got to, so the latest time among the
    // active streams is used.
    if (r->readMode == kAsfReadCursor) {
        std::uint64_t start = 0;
        for (const AsfActiveStream& e : r->active) {
            AsfStreamCommon* s = asf_stream_at(r, e.kind, e.index);
            if (!s) continue;
            std::uint64_t t = s->data.objectTime;
            // Audio keeps its time as a floating value that may be negative, so it is raised to 0
            // before the conversion to unsigned.
            if (e.kind == kAsfKindAudio) t = static_cast<std::uint64_t>(std::max(0.0, static_cast<AsfAudioStream*>(s)->decodeTime));
            start = std::max(start, t);
        }
        // Video at 8000 and audio at 7500 with a preroll of 3000 give 5000. A time still below the
        // preroll is used unchanged, which avoids wrapping below zero.
        sel.startTime = start >= r->preroll ? start - r->preroll : start;
    }
    for (std::size_t i = 0; i < r->streamList.size(); ++i) {
        // In this array the kind field of an entry holds the wanted mode, not the stream's kind,
        // which is looked up from its number.
        const AsfStreamEntry& entry = selection[i];
        std::uint32_t kind = 0;
        AsfStatus st = asf_find_stream_kind(r, entry.streamNumber, &kind);
        if (st != ASF_OK) return st;
        const int found = asf_stream_index(r, kind, entry.streamNumber);
        if (found < 0) continue;
        const auto index = static_cast<std::uint16_t>(found);
        AsfStreamCommon* s = asf_stream_at(r, kind, index);
        if (kind == kAsfKindAudio) st = sel.SelectAudio(*static_cast<AsfAudioStream*>(s), index, entry.kind);
        else if (kind == kAsfKindVideo) st = sel.SelectVideo(*static_cast<AsfVideoStream*>(s), index, entry.kind);
        else st = sel.SelectOther(*static_cast<AsfOtherStream*>(s), entry.kind);
        if (st != ASF_OK) return st;
        if (kind == kAsfKindAudio) static_cast<AsfAudioStream*>(s)->firstObject = 0;
        sel.Activate(kind, index, s->data);
    }
    // Failures are weighed only after all streams were handled. One failing kind gives that kind's
    // set-up error even if other streams are active.
    const bool a = sel.audioFailure != 0, v = sel.videoFailure != 0;
    if (r->active.empty() && !a) return v ? ASF_VIDEO_SETUP_FAILED : ASF_NOTHING_SELECTED;
    if (!a && !v) return ASF_OK;
    if (!v) return ASF_AUDIO_SETUP_FAILED;
    if (!a) return ASF_VIDEO_SETUP_FAILED;
    // Both kinds failed. A missing decoder on either side decides the result; otherwise, as with
    // audio code 10 and a video decoder that refused its header, it is ASF_READ_FAILED.
    return sel.videoFailure == ASF_NO_VIDEO_DECODER || sel.audioFailure == kAudioNotDecodable
               ? ASF_NO_DECODER_AT_ALL
               : ASF_READ_FAILED;
}

// Only raises a flag on each active video stream; no packet position or decoder is changed.
AsfStatus asf_resync_video(AsfReader* r) {
    if (!r) return ASF_BAD_ARGUMENT;
    for (const AsfActiveStream& e : r->active)
        if (e.kind == kAsfKindVideo)
            if (AsfVideoStream* v = Video(r, e.index)) v->waitForKey = 1;
    return ASF_OK;
}

// Does nothing for formats other than WMV3 or without a decoder, so ResetStreams can call it for
// every video stream.
void asf_reset_wmv(AsfVideoStream* v) {
    if (v->bitmap.biCompression == Fourcc("WMV3") && v->wmvDecoder.Get())
        wmv_reset_decoder(static_cast<WmvDecoder*>(v->wmvDecoder.Get()));
}

// Decodes the current object and leaves the picture in the decoder, to be fetched by
// asf_get_video_frame. On success info tells whether there is a picture; asf_seek passes over a
// sample with 0. The stream must have a decoder, as it is not tested here.
AsfStatus asf_decode_video_object(AsfReader* r, AsfVideoStream* v, std::uint32_t* info) {
    auto* decoder = static_cast<WmvDecoder*>(v->wmvDecoder.Get());
    // Cleared before decoding, so that after a failure it shows whether the decoder had already
    // taken the object's last piece.
    v->data.lastPieceGiven = 0;
    WmvStatus st = WMV_OK;
    std::uint16_t ready = 0;
    if (wmv_is_sprite_mode(decoder)) {
        st = wmv_decode_sprite_frame(decoder, static_cast<std::int32_t>(v->encodedWidth),
                                     static_cast<std::int32_t>(v->encodedHeight), r->decodeParameter);
        // The sprite call has no ready output, so success counts as one picture.
        ready = 1;
    } else {
        st = wmv_decode_frame(decoder, &ready, r->decodeParameter);
    }
    if (st == WMV_OK) {
        *info = ready;
        return ASF_OK;
    }
    // The rest of a failed object is passed over.
    for (std::uint64_t rounds = 0, bound = PieceBound(r); !v->data.lastPieceGiven && rounds < bound; ++rounds) {
        std::uint8_t* piece = nullptr;
        std::uint32_t length = 0, more = 0;
        asf_supply_video_data(r, 0, &piece, 4, &length, &more);
        // Stops when there is no data or nothing further to come. Together with the bound on
        // rounds this keeps a damaged object from holding the reader here.
        if (!piece || more == 0) break;
    }
    // The decoder's own error is reported, not the outcome of passing over the rest. Separate
    // codes let a caller react by cause, as asf_seek does with ASF_FRAME_BAD_HEADER.
    switch (st) {
    case WMV_ERR_NO_MEMORY: return ASF_FRAME_NO_MEMORY;
    case WMV_ERR_NO_REFERENCE: return ASF_FRAME_NO_REFERENCE;
    case WMV_ERR_HEADER: return ASF_FRAME_BAD_HEADER;
    case WMV_ERR_NO_DATA: return ASF_FRAME_NO_DATA;
    default: return ASF_VIDEO_DECODER_FAILED;
    }
}

// An upper limit for loops that read samples to the end: 100 packets give 64 * 101 + 16 = 6480. An
// unusable reader gives 0, so such a loop does not run at all.
std::uint64_t asf_sample_bound(const AsfReader* r) { return Usable(r) ? 64 * (PacketBound(r) + 1) + 16 : 0; }

AsfStatus asf_read_next_sample(AsfReader* r, std::uint32_t* stream, std::uint32_t* info,
                               std::uint32_t decodeParameter) {
    if (!Usable(r) || !stream || !info) return ASF_BAD_ARGUMENT;
    *stream = kAsfNoStream;
    if (!Parsed(r)) return ASF_BAD_ARGUMENT;
    // Stored in the reader because asf_decode_video_object takes it from there.
    r->decodeParameter = decodeParameter;
    if (r->readMode == kAsfReadCursor) return asf_read_next_sample_cursors(r, stream, info);
    return asf_read_next_sample_queued(r, stream, info);
}

// Hands out the current video stream's object, either as stored bytes or as a converted picture
// from its decoder. The outputs are zeroed before the arguments are checked, so a refused call
// leaves no old size behind. A null destination is allowed, and asf_seek uses it to discard
// pictures.
AsfStatus asf_get_video_frame(AsfReader* r, std::uint8_t* destination, std::uint32_t destinationSize,
                              std::uint32_t* size, std::uint64_t* time, std::uint32_t* keyFrame,
                              std::uint32_t frameParameter) {
    if (size) *size = 0;
    if (keyFrame) *keyFrame = 0;
    if (!Usable(r) || !size) return ASF_BAD_ARGUMENT;
    AsfVideoStream* v = Video(r, r->currentVideo);
    if (!v) return ASF_BAD_ARGUMENT;
    // The object's time, before a copy-out moves the cursor on.
    const std::uint32_t objectTime = v->data.objectTime;
    AsfStatus status = ASF_OK;
    if (!v->wmvDecoder.Get() || !v->decoded) {
        // The cursor moves on after an object's last bytes; a queue reads
        // the object's header with its first.
        std::uint8_t key = v->data.objectKey;
        std::uint32_t count = 0;
        status = asf_copy_video_object(destination, &count, r, destinationSize);
        if (r->readMode == kAsfReadQueued) key = v->data.objectKey;
        *size = count;
        if (keyFrame) *keyFrame = key;
    } else {
        // The sizes are widened to 64 bits so that the products cannot wrap. Rows are rounded up
        // to 4 bytes: a planar picture of 320 by 240 at 12 bits takes 115200 bytes, and a packed
        // one of 322 by 240 at 24 bits has rows of 968 bytes and takes 232320.
        const std::uint64_t width = v->encodedWidth, height = v->encodedHeight, bits = v->outputBitCount;
        const std::uint32_t c = v->outputCompression;
        std::uint64_t frame = 0;
        if (c == Fourcc("IYUV") || c == Fourcc("I420") || c == Fourcc("YV12"))
            frame = ((width * 8 + 31) & ~31ull) / 8 * bits * height / 8;
        else
            frame = ((bits * width + 31) & ~31ull) / 8 * height;
        // The destination must hold the whole frame: the reader refuses a
        // smaller one, and its size goes on to the decoder, which checks it
        // against the rows it writes (7, reported as 18).
        if (destination && frame > destinationSize) return ASF_VIDEO_DECODER_FAILED;
        const WmvStatus st = wmv_get_output_frame(static_cast<WmvDecoder*>(v->wmvDecoder.Get()), c,
                                                  v->outputSignificantBits, 0,
                                                  static_cast<std::int32_t>(frameParameter), destination,
                                                  destinationSize);
        if (st == WMV_OK) {
            *size = static_cast<std::uint32_t>(std::min<std::uint64_t>(frame, UINT32_MAX));
            // A decoded picture can be shown by itself, so it is reported as a key frame whatever
            // its coded type.
            if (keyFrame) *keyFrame = 1;
        } else if (st == WMV_ERR_NOTHING_TO_OUTPUT || st == 10 || st == WMV_ERR_BITSTREAM) {
            // No picture waiting, or none ever decoded: nothing to give.
            status = ASF_OK;
        } else if (st == WMV_ERR_NO_DATA) {
            status = ASF_FRAME_NO_DATA;
        } else {
            status = ASF_VIDEO_DECODER_FAILED;
        }
    }
    // The preroll is taken off, as payload times include it. The time is given even when no
    // picture came out.
    if (time) *time = static_cast<std::uint32_t>(objectTime - r->preroll);
    return status;
}

// Hands out the current audio stream's data, as stored bytes or as samples from its decoder. With
// no current audio stream it returns ASF_OK and a count of 0, so a caller that reads until 0
// simply stops.
AsfStatus asf_get_audio_samples(AsfReader* r, std::uint8_t* first, std::uint8_t* second, std::uint32_t maxFrames,
                                std::uint32_t* count, std::uint64_t* time) {
    if (count) *count = 0;
    if (!Usable(r) || !first || !count) return ASF_BAD_ARGUMENT;
    AsfAudioStream* a = Audio(r, r->currentAudio);
    if (!a) return ASF_OK;
    // Taken before any data is handed out, so it is the time at which this piece begins.
    const double decodeTime = a->decodeTime - r->preroll;
    // Times inside the preroll come out negative and are given as 0. The upper limit keeps the
    // conversion to 64 bits within range.
    const auto truncated = [](double t) {
        return t <= 0 ? 0ull : t >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(t);
    };
    if (!a->wmaDecoder.Get() || !a->decoded) {
        // Turns the room in frames into bytes, in 64 bits so that a large maxFrames cannot wrap.
        // On this path the second buffer is not used, and count is what the object copy reports.
        const std::uint64_t bytes = static_cast<std::uint64_t>(FrameBytes(*a)) * maxFrames;
        std::uint32_t n = 0;
        const AsfStatus st =
            asf_copy_audio_object(first, &n, r, static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, UINT32_MAX)));
        *count = n;
        if (time) *time = truncated(decodeTime);
        return st;
    }
    if (a->wmaVersion < 1 || a->wmaVersion > 4) return ASF_OK;
    if (time) *time = truncated(decodeTime);
    return asf_get_pcm(r, a, first, second, maxFrames, count);
}
