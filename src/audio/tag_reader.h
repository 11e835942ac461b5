// The tag reader of MPEG audio and Monkey's Audio files: an ID3v2 tag at
// the start, an ID3v1 tag in the last 128 bytes and a Lyrics3 block (v1 or
// v2) before it, merged into one AudioTagInfo.
#pragma once

#include "audio/audio_parser.h"

enum class TagForm {
    kMpeg,  // nGenre starts at 255; a TCON text that is not a number goes to szGenre
    kApe,   // nGenre starts at 0; TCON always gives a number
};

// Fills a cleared record (with nGenre already set for the form) from the
// stream's tags. Returns true when an ID3v2 or an ID3v1 tag was found.
bool ReadTagBlocks(MediaStream* stream, AudioTagInfo* tags, TagForm form);

// The leading decimal digits of a text (0 when there are none), modulo 2^32.
std::uint32_t ParseDecimal(const char* text);
