/*
 * Recognises ASF files that hold audio but no video, and gives out their format and tags through
 * an ASF reader. Probe does the main work: it resets the fields, checks the header, opens the
 * reader and picks one audio stream. GetInfo copies those fields and GetTags asks the reader left
 * open, so Probe has to run before either. The reader works over source_ and buffer_, which have
 * to outlive it.
 */
#include "audio/wma_parser.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "asf/asf_text.h"

// A duration of 185000 with a preroll of 5000 gives 180000.
std::uint32_t AsfPlayTime(const AsfFileProperties& props) {
    return props.playDuration > props.preroll ? props.playDuration - props.preroll : 0;
}

WMAParser::WMAParser() : buffer_(new (std::nothrow) std::uint8_t[kAsfSourceBufferSize]) {}

// The reader is closed first, because source_ gave it a pointer to buffer_.
WMAParser::~WMAParser() {
    CloseReader();
    delete[] buffer_;
}

void WMAParser::CloseReader() {
    if (reader_) asf_close(&reader_);
}

char* WMAParser::WideTextToAnsi(const char16_t* text, std::size_t length) {
    if (!text || length == 0) return nullptr;
    const std::string converted = asf_text_to_ansi(text, length);
    return NewTagText(converted.c_str(), converted.size());
}

bool WMAParser::Probe(MediaStream* stream, AudioProbeResult* result, int) {
    // Cleared before the first check, so a stream refused by its header leaves zeros and not the
    // figures of the file probed before.
    kind_ = 0;
    duration_ = sampleRate_ = bitsPerSample_ = channels_ = bitRate_ = flag_ = 0;
    CloseReader();
    if (!stream || stream->GetStreamType() != 0 || !buffer_) return false;

    // Most files probed by content are not ASF: their first 30 bytes say so
    // before any table is allocated.
    std::uint8_t head[30];
    if (stream->Seek(0, 0) < 0 || stream->Read(head, sizeof(head)) != static_cast<int>(sizeof(head)) ||
        !asf_is_header_object(head, sizeof(head)))
        return false;

    auto* file = dynamic_cast<StdioMediaStream*>(stream);
    if (!file) return false;
    // A member and not a local, because the reader is still used after Probe returns.
    source_ = {file->GetFile(), buffer_};
    reader_ = asf_create(&source_);
    if (!reader_) return false;
    if (asf_open(&reader_, kAsfOutputCompressed, 0, -1, 1) != ASF_OK) return false;

    AsfFileProperties props{};
    if (asf_get_file_properties(reader_, &props) != ASF_OK) return false;
    duration_ = AsfPlayTime(props);
    flag_ = props.protectedContent != 0;

    std::uint32_t count = 0;
    const AsfStreamEntry* list = nullptr;
    if (asf_get_stream_list(reader_, &count, &list) != ASF_OK) return false;
    int audioStreams = 0;
    bool video = false;
    // One video stream settles the matter, so the walk stops there and kind_ stays 0 even if audio
    // came first.
    for (std::uint32_t i = 0; i < count && !video; ++i) {
        if (list[i].kind == kAsfKindVideo) {
            video = true;
        } else if (list[i].kind == kAsfKindAudio) {
            ++audioStreams;
            AsfAudioStreamInfo a{};
            // The last stream of the highest bit rate.
            if (asf_get_audio_stream_info(reader_, list[i].streamNumber, &a) == ASF_OK &&
                a.bitRate >= bitRate_) {
                // With bit rates 64000, 128000 and 128000 the third stream's values remain.
                // bitRate_ starts at 0, so the first readable stream is taken even at rate 0.
                sampleRate_ = a.samplesPerSecond;
                bitsPerSample_ = a.outputBitsPerSample;
                channels_ = a.channels;
                bitRate_ = a.bitRate;
            }
        }
    }
    if (audioStreams > 0 && !video) kind_ = kAudioKindWma;
    // A file refused for its streams still fills the result, with kind 0; the earlier returns
    // leave it untouched.
    if (result) {
        result->kind = kind_;
        result->extra = extra_;
    }
    return kind_ == kAudioKindWma;
}

bool WMAParser::GetInfo(MediaStream*, AudioStreamInfo* info, int) {
    if (!info) return false;
    info->duration = duration_;
    info->sampleRate = sampleRate_;
    info->bitsPerSample = bitsPerSample_;
    info->channels = channels_;
    info->bitRate = bitRate_;
    info->flag = flag_;
    return true;
}

bool WMAParser::GetTags(MediaStream*, AudioTagInfo* tags) {
    if (!tags) return false;
    ClearAudioTagInfo(tags);
    bool found = false;
    const AsfExtContentDescription* ext = nullptr;
    if (asf_get_extended_content_description(reader_, &ext) == ASF_OK && ext) {
        found = true;
        for (std::uint16_t i = 0; i < ext->count; ++i) {
            const AsfContentDescriptor& d = ext->descriptors[i];
            if (d.valueType != kAsfValueString) continue;
            char** to = nullptr;
            // The length is in bytes and a UTF-16 unit takes two: the 13 units of "WM/AlbumTitle"
            // are 26 bytes.
            const std::size_t nameUnits = d.nameLength / 2u;
            if (asf_text_equals(d.name, nameUnits, "WM/AlbumTitle")) to = &tags->szAlbum;
            if (asf_text_equals(d.name, nameUnits, "WM/Year")) to = &tags->szYear;
            if (asf_text_equals(d.name, nameUnits, "WM/Genre")) to = &tags->szWMAGenre;
            if (!to) continue;
            // A later descriptor of the same name replaces an earlier one.
            const std::string value = asf_bytes_to_ansi(d.value, d.valueLength / 2u);
            // Frees the earlier text before its pointer is overwritten; an empty later value
            // leaves null.
            std::free(*to);
            *to = d.valueLength / 2u == 0 ? nullptr : NewTagText(value.c_str(), value.size());
        }
    }
    const AsfContentDescription* cd = nullptr;
    if (asf_get_content_description(reader_, &cd) == ASF_OK && cd) {
        tags->szTitle = WideTextToAnsi(cd->title, cd->titleLength);
        tags->szWMAAuthor = WideTextToAnsi(cd->author, cd->authorLength);
        tags->szComment = WideTextToAnsi(cd->description, cd->descriptionLength);
        tags->szWMARights = WideTextToAnsi(cd->rights, cd->rightsLength);
        tags->szWMARating = WideTextToAnsi(cd->rating, cd->ratingLength);
        // A content description counts as tags found even when its texts are empty.
        return true;
    }
    return found;
}
