/*
 * Fills one AudioTagInfo from up to three tag blocks, in an order that decides which text wins.
 * ReadTagBlocks first lets ReadId3v2 set fields from the frame table, then ReadId3v1 fill only
 * those still null, and last ReadLyrics3 store the lyrics found before the final 128 bytes.
 * nVersion, 0 in a cleared record, tells the second step whether the first one finished. Texts are
 * heap blocks held by the record, and SetText frees the old one when it stores a new one.
 */
#include "audio/tag_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "audio/audio_bytes.h"
#include "audio/id3_tags.h"

using audio::ReadSome;

namespace {

using TextMember = char* AudioTagInfo::*;

struct FrameField {
    const char* id;
    TextMember field;  // null for the frames with rules of their own
};

// Frame ids in the reader's order; "TEXT" is listed but never read.
constexpr FrameField kFrameFields[] = {
    {"TIT2", &AudioTagInfo::szTitle},
    {"TALB", &AudioTagInfo::szAlbum},
    {"TPE1", &AudioTagInfo::szArtist},
    {"TEXT", nullptr},
    {"TCOM", &AudioTagInfo::szComposer},
    {"TLEN", &AudioTagInfo::szLength},
    {"TCON", nullptr},
    {"TRCK", &AudioTagInfo::szTrackNo},
    {"TCOP", &AudioTagInfo::szCopyright},
    {"TDRC", &AudioTagInfo::szRecordDate},
    {"TPE2", &AudioTagInfo::szAccompaniment},
    {"TPE4", &AudioTagInfo::szModifier},
    {"TMOO", &AudioTagInfo::szMood},
    {"TPRO", &AudioTagInfo::szProdNotice},
    {"TENC", &AudioTagInfo::szEncoder},
    {"TOAL", &AudioTagInfo::szOriAlbum},
    {"TOFN", &AudioTagInfo::szOriFilename},
    {"TOLY", &AudioTagInfo::szOriLyricist},
    {"TOPE", &AudioTagInfo::szOriArtist},
    {"TPUB", &AudioTagInfo::szPublisher},
    {"TOWN", &AudioTagInfo::szOwner},
    {"TRSN", &AudioTagInfo::szStationName},
    {"TRSO", &AudioTagInfo::szStationOwner},
    {"COMM", nullptr},
    {"USLT", &AudioTagInfo::szUnsyncLyrics},
    {"WCOM", &AudioTagInfo::szWCommInfo},
    {"WCOP", &AudioTagInfo::szWCopyright},
    {"WOAF", &AudioTagInfo::szWOFilePage},
    {"WOAR", &AudioTagInfo::szWOArtist},
    {"WOAS", &AudioTagInfo::szWAudioSource},
    {"WORS", &AudioTagInfo::szWRadioStation},
    {"WPAY", &AudioTagInfo::szWPayment},
    {"WPUB", &AudioTagInfo::szWPublisher},
    {"TXXX", &AudioTagInfo::szUserText},
    {"WXXX", &AudioTagInfo::szUserWeb},
    {"TYER", &AudioTagInfo::szYear},
};
// A row added or removed stops the build until this count is changed too.
static_assert(std::size(kFrameFields) == 36);

// Takes over text, which must come from malloc because a later call frees it; null empties the
// field.
void SetText(AudioTagInfo* tags, TextMember field, char* text) {
    std::free(tags->*field);
    tags->*field = text;
}

// WXXX is left out because its data starts with an encoding byte and a description, so it takes
// the text path.
bool IsUrlFrame(const char* id) { return id[0] == 'W' && std::memcmp(id, "WXXX", 4) != 0; }

// Rows with a null field must be dealt with before the last SetText, which would otherwise go
// through a null member pointer.
void ReadId3v2(const ID3v2Tag& tag, AudioTagInfo* tags, TagForm form) {
    for (const FrameField& ff : kFrameFields) {
        if (std::memcmp(ff.id, "TEXT", 4) == 0) continue;
        const ID3v2Frame* frame = tag.FindFrame(ff.id);
        if (!frame) continue;

        if (std::memcmp(ff.id, "COMM", 4) == 0) {
            ID3v2CommentFrame comm(*frame);
            std::vector<char> text(static_cast<std::size_t>(comm.GetTextLength()) + 2, 0);
            comm.GetText(text.data(), text.size());
            SetText(tags, &AudioTagInfo::szComment, NewTagText(text.data(), text.size()));
            char lang[4];
            comm.GetLanguage(lang);
            // The field receives the language code itself, not the comment's text; other languages
            // set neither field.
            if (std::strcmp(lang, "eng") == 0) SetText(tags, &AudioTagInfo::szEnglish, NewTagText("eng", 3));
            if (std::strcmp(lang, "jpn") == 0) SetText(tags, &AudioTagInfo::szJapanese, NewTagText("jpn", 3));
            continue;
        }
        if (IsUrlFrame(ff.id)) {
            // URL link frames carry no encoding byte: the whole data is the URL.
            SetText(tags, ff.field, NewTagText(reinterpret_cast<const char*>(frame->Data()), frame->Size()));
            continue;
        }

        ID3v2TextFrame tf(*frame);
        // The extra zero byte keeps the text terminated for ParseDecimal.
        std::vector<char> text(static_cast<std::size_t>(tf.Size()) + 1, 0);
        tf.GetText(text.data());
        const std::size_t bytes = text.size();

        if (std::memcmp(ff.id, "TCON", 4) == 0) {
            // Parsing starts at the second character, so "(17)" gives 17, while "Rock" gives 0 and
            // is kept as text in the kMpeg form.
            std::uint32_t n = text[0] ? ParseDecimal(text.data() + 1) : 0;
            if (form == TagForm::kApe) {
                tags->nGenre = n & 0xFF;
            } else if (n != 0) {
                tags->nGenre = n & 0xFF;
            } else {
                SetText(tags, &AudioTagInfo::szGenre, NewTagText(text.data(), bytes));
            }
            continue;
        }
        if (std::memcmp(ff.id, "WXXX", 4) == 0) {
            // With an empty description the URL follows its terminator.
            SetText(tags, ff.field, NewTagText(bytes > 1 ? text.data() + 1 : "", bytes > 1 ? bytes - 1 : 0));
            continue;
        }
        SetText(tags, ff.field, NewTagText(text.data(), bytes));
    }
    // Set last, so an allocation failure partway leaves nVersion unchanged although some fields
    // are already filled.
    tags->nVersion = 2;
}

void ReadId3v1(const ID3v1Tag& v1, AudioTagInfo* tags) {
    struct {
        TextMember field;
        const char* text;
    } fields[] = {{&AudioTagInfo::szTitle, v1.Title()},
                  {&AudioTagInfo::szArtist, v1.Artist()},
                  {&AudioTagInfo::szAlbum, v1.Album()},
                  {&AudioTagInfo::szYear, v1.Year()},
                  {&AudioTagInfo::szComment, v1.Comment()}};
    for (const auto& f : fields)
        if (!(tags->*f.field)) tags->*f.field = NewTagText(f.text, 30);
    // 255 from kMpeg, or 0 from kApe when no ID3v2 tag was read, means no genre yet; an ID3v2
    // genre of 17 stays. This must run before nVersion is set below.
    if (tags->nGenre > 125 || (tags->nGenre == 0 && tags->nVersion == 0)) tags->nGenre = v1.Genre();
    if (tags->nVersion == 0) tags->nVersion = 1;
}

// Reads exactly n bytes into a new text; null when they are not all there.
char* ReadText(MediaStream* stream, std::int64_t n) {
    // The bound keeps n + 1 and the cast to int in range; the caller owns the block returned.
    if (n < 0 || n > (1 << 30)) return nullptr;
    char* text = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
    if (!text) return nullptr;
    if (ReadSome(stream, text, static_cast<int>(n)) != n) {
        std::free(text);
        return nullptr;
    }
    text[n] = 0;
    return text;
}

// Fixed-width decimal field; -1 when any character is not a digit.
std::int64_t FixedDecimal(const char* p, int digits) {
    // "00123" gives 123; a blank or a sign gives -1, which both callers refuse.
    std::int64_t v = 0;
    for (int i = 0; i < digits; ++i) {
        if (p[i] < '0' || p[i] > '9') return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

constexpr char kBegin[] = "LYRICSBEGIN";
// Leaves out the terminating zero, which is not part of the marker in the stream.
constexpr int kBeginLen = 11;

void ReadLyrics3v1(MediaStream* stream, AudioTagInfo* tags, std::int64_t size) {
    // The block ends at "LYRICSEND" (137 bytes before the end) and begins
    // within the 5100 bytes before it; a shorter file is searched from 0.
    const std::int64_t end = size - 137;
    const std::int64_t start = end > 5100 ? end - 5100 : 0;
    if (end <= 0 || stream->Seek(start, 0) < 0) return;
    std::int64_t left = end - start;
    int matched = 0;
    while (left > 0) {
        int c = audio::ReadByte(stream);
        if (c < 0) return;
        // Counts the bytes still ahead of LYRICSEND, so at a full match it is the length of the
        // lyrics: a marker at 0 with end at 5000 leaves 4989.
        --left;
        if (c == kBegin[matched]) {
            ++matched;
        } else {
            // "L" occurs once in the marker, so a mismatching byte can only
            // start a new match.
            matched = c == kBegin[0] ? 1 : 0;
        }
        if (matched == kBeginLen) {
            if (char* text = ReadText(stream, left)) SetText(tags, &AudioTagInfo::szLyrics, text);
            return;
        }
    }
}

void ReadLyrics3v2(MediaStream* stream, AudioTagInfo* tags, std::int64_t size) {
    char digits[6];
    if (stream->Seek(size - 143, 0) < 0 || ReadSome(stream, digits, 6) != 6) return;
    const std::int64_t blockSize = FixedDecimal(digits, 6);
    // The six digits lie 128 + 9 + 6 = 143 bytes before the end, and the size reaches back from
    // them: a 10000-byte file with "000500" has its block at 9357.
    const std::int64_t blockStart = size - 143 - blockSize;
    if (blockSize < kBeginLen || blockStart < 0 || stream->Seek(blockStart, 0) < 0) return;
    char begin[kBeginLen];
    if (ReadSome(stream, begin, kBeginLen) != kBeginLen) return;
    // The second try is 15 bytes after the block start: the 11 bytes just read and 4 more.
    if (std::memcmp(begin, kBegin, kBeginLen) != 0) {
        if (stream->Seek(4, 1) < 0 || ReadSome(stream, begin, kBeginLen) != kBeginLen ||
            std::memcmp(begin, kBegin, kBeginLen) != 0)
            return;
    }
    // Fields: 3-character id and 5 digits of size; each bounded by what is
    // left of the declared block.
    std::int64_t remaining = blockSize - kBeginLen;
    while (remaining > 0) {
        char fh[8];
        if (remaining < 8 || ReadSome(stream, fh, 8) != 8) return;
        const std::int64_t fieldSize = FixedDecimal(fh + 3, 5);
        // A field may not run past the block: with 20 bytes remaining, the 8-byte field header
        // leaves at most 12.
        if (fieldSize < 0 || fieldSize > remaining - 8) return;
        // Only LYR is kept, a later one replacing an earlier; other fields are stepped over.
        if (std::memcmp(fh, "LYR", 3) == 0) {
            char* text = ReadText(stream, fieldSize);
            if (!text) return;
            SetText(tags, &AudioTagInfo::szLyrics, text);
        } else if (stream->Seek(fieldSize, 1) < 0) {
            return;
        }
        remaining -= 8 + fieldSize;
    }
}

void ReadLyrics3(MediaStream* stream, AudioTagInfo* tags) {
    const std::int64_t size = stream->GetSize();
    char marker[9];
    // The marker is expected 128 + 9 = 137 bytes before the end, whether or not an ID3v1 tag was
    // read from the last 128.
    if (size < 137 || stream->Seek(size - 137, 0) < 0 || ReadSome(stream, marker, 9) != 9) return;
    if (std::memcmp(marker, "LYRICSEND", 9) == 0)
        ReadLyrics3v1(stream, tags, size);
    else if (std::memcmp(marker, "LYRICS200", 9) == 0)
        ReadLyrics3v2(stream, tags, size);
}

}  // namespace

std::uint32_t ParseDecimal(const char* text) {
    std::uint32_t n = 0;
    // "12/20" gives 12, and "4294967297" wraps to 1.
    for (; *text >= '0' && *text <= '9'; ++text) n = n * 10 + static_cast<std::uint32_t>(*text - '0');
    return n;
}

bool ReadTagBlocks(MediaStream* stream, AudioTagInfo* tags, TagForm form) {
    if (!stream || !tags) return false;
    bool found = false;
    try {
        ID3v2Tag v2;
        if (v2.Parse(stream) == S_OK) {
            ReadId3v2(v2, tags, form);
            found = true;
        }
    } catch (const std::bad_alloc&) {
        // A text that cannot be held is left out; the other blocks still count.
    }
    ID3v1Tag v1;
    if (v1.Read(stream)) {
        ReadId3v1(v1, tags);
        found = true;
    }
    // Lyrics do not count for the result: a stream with only a Lyrics3 block can fill szLyrics and
    // still return false.
    ReadLyrics3(stream, tags);
    return found;
}
