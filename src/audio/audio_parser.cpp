/*
 * Manages the heap texts of tag records and supplies the default answer for formats without tags.
 * NewTagText allocates with malloc and ReleaseAudioTagInfo frees with free, walking a table of
 * member pointers, so a text stored in a record must come from the same allocator.
 */
#include "audio/audio_parser.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

using TextMember = char* AudioTagInfo::*;

constexpr TextMember kTextMembers[] = {
    &AudioTagInfo::szTitle,        &AudioTagInfo::szComment,       &AudioTagInfo::szAlbum,
    &AudioTagInfo::szArtist,       &AudioTagInfo::szYear,          &AudioTagInfo::szLyrics,
    &AudioTagInfo::szLength,       &AudioTagInfo::szTrackNo,       &AudioTagInfo::szComposer,
    &AudioTagInfo::szCopyright,    &AudioTagInfo::szRecordDate,    &AudioTagInfo::szAccompaniment,
    &AudioTagInfo::szModifier,     &AudioTagInfo::szMood,          &AudioTagInfo::szProdNotice,
    &AudioTagInfo::szEncoder,      &AudioTagInfo::szOriAlbum,      &AudioTagInfo::szOriFilename,
    &AudioTagInfo::szOriLyricist,  &AudioTagInfo::szOriArtist,     &AudioTagInfo::szPublisher,
    &AudioTagInfo::szOwner,        &AudioTagInfo::szStationName,   &AudioTagInfo::szStationOwner,
    &AudioTagInfo::szGenre,        &AudioTagInfo::szUnsyncLyrics,  &AudioTagInfo::szWCommInfo,
    &AudioTagInfo::szWCopyright,   &AudioTagInfo::szWOFilePage,    &AudioTagInfo::szWOArtist,
    &AudioTagInfo::szWAudioSource, &AudioTagInfo::szWRadioStation, &AudioTagInfo::szWPayment,
    &AudioTagInfo::szWPublisher,   &AudioTagInfo::szUserText,      &AudioTagInfo::szUserWeb,
    &AudioTagInfo::szEnglish,      &AudioTagInfo::szJapanese,      &AudioTagInfo::szWMAAuthor,
    &AudioTagInfo::szWMARights,    &AudioTagInfo::szWMARating,     &AudioTagInfo::szWMAGenre,
};
// Catches an entry lost from the table, but not a new text member of the record: that must be
// added here by hand or its text is never freed.
static_assert(std::size(kTextMembers) == 6 + 32 + 4);

}  // namespace

void ClearAudioTagInfo(AudioTagInfo* tags) {
    if (tags) std::memset(tags, 0, sizeof(*tags));
}

void ReleaseAudioTagInfo(AudioTagInfo* tags) {
    if (!tags) return;
    for (TextMember m : kTextMembers) std::free(tags->*m);
    // Nulls the freed pointers, so releasing the same record twice is harmless.
    ClearAudioTagInfo(tags);
}

char* NewTagText(const char* src, std::size_t maxBytes) {
    // src needs no terminator within maxBytes: "Rock" limited to 3 gives "Roc". A null src gives
    // an empty text rather than null.
    std::size_t n = src ? strnlen(src, maxBytes) : 0;
    char* text = static_cast<char*>(std::malloc(n + 1));
    if (!text) return nullptr;
    if (n) std::memcpy(text, src, n);
    text[n] = 0;
    return text;
}

bool AudioParser::GetTags(MediaStream*, AudioTagInfo*) { return false; }
