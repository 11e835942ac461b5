// Turning the tag reader's record into the engine's ID3 record, for the
// MPEG audio and APE results.
#pragma once

#include "engine/eng_interfaces.h"
#include "audio/audio_parser.h"

enum class ID3GenreRule {
    kNumber,     // APE: the genre number and its table name
    kTextFirst,  // MPEG audio: a TCON text, when there is one, is the name
};

// Copies every text of tags into record (a missing text gives an empty
// string), then frees the texts of tags, each once. With kTextFirst and a
// genre text, the record's genre number is left as it is.
void TakeID3Tags(AudioTagInfo* tags, ID3GenreRule rule, ID3TagRecord* record);

// The ID3 record of an audio result, read from its parser once per source.
class KeptID3Tag {
public:
    // Reads the tags on the first call. For a file without tags, S_OK as
    // missingAnswer keeps the reader's cleared record (version 0, genre 255);
    // any other answer is returned and the next call tries again.
    HRESULT Get(AudioParser& parser, MediaStream* stream, ID3GenreRule rule, HRESULT missingAnswer,
                ID3TagRecord* out);
    void Reset() {
        tag_ = ID3TagRecord{};
        loaded_ = false;
    }

private:
    ID3TagRecord tag_;
    bool loaded_ = false;
};
