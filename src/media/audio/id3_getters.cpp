/*
 * Copies a tag reader's texts into engine strings and keeps the finished record for repeated
 * requests. KeptID3Tag::Get has the parser fill a local record, which TakeID3Tags copies into tag_
 * and releases; later calls are answered from tag_ until Reset. The genre rule and the answer for
 * missing tags therefore count just on the call that loads.
 */
#include "media/audio/id3_getters.h"

#include "media/audio/genre_table.h"

namespace {

EngineString Text(const char* text) { return EngineString(text); }

}  // namespace

void TakeID3Tags(AudioTagInfo* tags, ID3GenreRule rule, ID3TagRecord* record) {
    // With either pointer null nothing is freed, so the texts stay the caller's to release.
    if (!tags || !record) return;
    ID3TagRecord& r = *record;
    r.nVersion = tags->nVersion;
    r.Title = Text(tags->szTitle);
    r.Artist = Text(tags->szArtist);
    r.Album = Text(tags->szAlbum);
    r.Comment = Text(tags->szComment);
    r.Year = Text(tags->szYear);
    r.Lyrics = Text(tags->szLyrics);
    r.Length = Text(tags->szLength);
    r.TrackNo = Text(tags->szTrackNo);
    r.Composer = Text(tags->szComposer);
    r.Copyright = Text(tags->szCopyright);
    r.RecordDate = Text(tags->szRecordDate);
    r.Accompaniment = Text(tags->szAccompaniment);
    r.Modifier = Text(tags->szModifier);
    r.Mood = Text(tags->szMood);
    r.ProdNotice = Text(tags->szProdNotice);
    r.Encoder = Text(tags->szEncoder);
    r.OriAlbum = Text(tags->szOriAlbum);
    r.OriFilename = Text(tags->szOriFilename);
    r.OriLyricist = Text(tags->szOriLyricist);
    r.OriArtist = Text(tags->szOriArtist);
    r.Publisher = Text(tags->szPublisher);
    r.Owner = Text(tags->szOwner);
    r.StationName = Text(tags->szStationName);
    r.StationOwner = Text(tags->szStationOwner);
    r.UnsyncLyrics = Text(tags->szUnsyncLyrics);
    r.WCommInfo = Text(tags->szWCommInfo);
    r.WCopyright = Text(tags->szWCopyright);
    r.WOFilePage = Text(tags->szWOFilePage);
    r.WOArtist = Text(tags->szWOArtist);
    r.WAudioSource = Text(tags->szWAudioSource);
    r.WRadioStation = Text(tags->szWRadioStation);
    r.WPayment = Text(tags->szWPayment);
    r.WPublisher = Text(tags->szWPublisher);
    r.UserText = Text(tags->szUserText);
    r.UserWeb = Text(tags->szUserWeb);
    r.English = Text(tags->szEnglish);
    r.Japanese = Text(tags->szJapanese);

    if (rule == ID3GenreRule::kTextFirst && tags->szGenre) {
        r.Genre = Text(tags->szGenre);
    } else {
        // The mask keeps the low byte: 273 becomes 17, while 255 stays 255 and is named "Unknown".
        r.nGenre = tags->nGenre & 0xFF;
        r.Genre = GenreName(r.nGenre);
    }
    // Must stay last, because the lines above read the texts through tags.
    ReleaseAudioTagInfo(tags);
}

HRESULT KeptID3Tag::Get(AudioParser& parser, MediaStream* stream, ID3GenreRule rule, HRESULT missingAnswer,
                        ID3TagRecord* out) {
    if (!loaded_) {
        AudioTagInfo tags{};
        if (!parser.GetTags(stream, &tags)) {
            // Frees what a failed read left behind, before either way out. The S_OK path hands the
            // same tags on to TakeID3Tags, so the release must leave them readable.
            ReleaseAudioTagInfo(&tags);
            if (missingAnswer != S_OK) return missingAnswer;
            tags.nGenre = 255;
        }
        TakeID3Tags(&tags, rule, &tag_);
        loaded_ = true;
    }
    // A null out still loads and keeps the tags.
    if (out) *out = tag_;
    return S_OK;
}
