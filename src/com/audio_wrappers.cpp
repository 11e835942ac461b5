/*
 * Gives callers format details of an audio result through one COM wrapper class per format, each
 * built on VTLAdoObj. AttachEngObj comes first: it hands the engine's result to AttachFormat
 * together with the member that the format's getter later uses. A getter rejects a null pointer
 * with E_POINTER, takes the object lock, lets the engine fill a local record and copies that out.
 * Engine failures all come back as E_FAIL, with the caller's structure unchanged.
 */
#include "com/audio_wrappers.h"

// VTLAACObj

IUnknown* VTLAACObj::FindInterface(REFIID iid) {
    // The cast selects the IVTLAAC part of the object, so the returned pointer carries that
    // interface's method table. Anything unknown here is left to the base class.
    if (IsEqualIID(iid, IID_IVTLAAC)) return static_cast<IVTLAAC*>(this);
    return VTLAdoObj::FindInterface(iid);
}

HRESULT VTLAACObj::AttachEngObj(IUnknown* result) {
    // The getters take the same lock, so none of them sees aac_ change halfway through a call.
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLAdoObj>(this, result, aac_);
}

// The two unnamed arguments are ignored; the engine is always asked with 0 and 0.
HRESULT VTLAACObj::GetAACInfo(VTL_AACInfo* Info, UINT, UINT) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!aac_) return E_FAIL;
    // Filled in place of *Info, so a call that fails midway cannot leave the caller with half a
    // record.
    VTL_AACInfo rec{};
    if (FAILED(aac_->GetAACInfo(&rec, 0, 0))) return E_FAIL;
    *Info = rec;
    return S_OK;
}

// VTLAC3Obj

IUnknown* VTLAC3Obj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLAC3)) return static_cast<IVTLAC3*>(this);
    return VTLAdoObj::FindInterface(iid);
}

HRESULT VTLAC3Obj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLAdoObj>(this, result, ac3_);
}

// Works as GetAACInfo does: caller and engine share one structure type, so a plain assignment
// carries every field.
HRESULT VTLAC3Obj::GetAC3Info(VTL_AC3Info* Info, UINT, UINT) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!ac3_) return E_FAIL;
    VTL_AC3Info rec{};
    if (FAILED(ac3_->GetAC3Info(&rec, 0, 0))) return E_FAIL;
    *Info = rec;
    return S_OK;
}

// VTLM4AObj

IUnknown* VTLM4AObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLM4A)) return static_cast<IVTLM4A*>(this);
    return VTLAdoObj::FindInterface(iid);
}

HRESULT VTLM4AObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLAdoObj>(this, result, m4a_);
}

HRESULT VTLM4AObj::GetM4AInfo(VTL_M4AInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!m4a_) return E_FAIL;
    // The engine has its own record type here, so a field added to VTL_M4AInfo also needs its own
    // line below.
    M4AInfoRecord rec{};
    if (FAILED(m4a_->GetM4AInfo(&rec, 0))) return E_FAIL;
    // The engine keeps another order; the fields go by name.
    Info->dwChannels = rec.dwChannels;
    Info->dwSamplesPerSec = rec.dwSamplesPerSec;
    Info->dwBitRate = rec.dwBitRate;
    Info->Duration = rec.Duration;
    Info->dwBitsPerSample = rec.dwBitsPerSample;
    Info->dwObjType = rec.dwObjType;
    return S_OK;
}

// VTLMPEGAdoObj

void CopyMPEGAdoInfo(const MPEGAdoInfoRecord& rec, VTL_MPEGAdoInfo* Info) {
    // Writes to Info unchecked; the caller must pass a valid pointer and a record the engine has
    // filled.
    Info->dwChannels = rec.dwChannels;
    Info->dwSamplesPerSec = rec.dwSamplesPerSec;
    Info->dwBitsPerSample = rec.dwBitsPerSample;
    // The public numbering is one higher than the engine's: 0 to 3 become 1 to 4, and 4 or more is
    // reported as unknown. Without the range check, the cast would produce values the enumeration
    // does not name.
    Info->Version =
        rec.Version <= 3 ? static_cast<VTL_MPEGAdoVersion>(rec.Version + 1) : VTL_MPEGADO_VER_UNKNOWN;
    // The same shift with one value fewer: 0 to 2 become 1 to 3.
    Info->Layer = rec.Layer <= 2 ? static_cast<VTL_MPEGAdoLayer>(rec.Layer + 1) : VTL_MPEGADO_LAYER_UNKNOWN;
    Info->Duration = rec.Duration;
    Info->dwBitRate = rec.dwBitRate;
    Info->dwCRC = rec.dwCRC;
    Info->dwEmphasis = rec.dwEmphasis;
}

IUnknown* VTLMPEGAdoObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLMPEGAdo)) return static_cast<IVTLMPEGAdo*>(this);
    // The tag getters belong to a second interface on the same object, so a caller can reach them
    // from IVTLMPEGAdo and back.
    if (IsEqualIID(iid, IID_IVTLID3)) return static_cast<IVTLID3*>(this);
    return VTLAdoObj::FindInterface(iid);
}

HRESULT VTLMPEGAdoObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLAdoObj>(this, result, mpeg_);
}

// Unlike the AAC and AC3 getters, this one passes both selectors on to the engine.
HRESULT VTLMPEGAdoObj::GetMPEGAdoInfo(VTL_MPEGAdoInfo* Info, UINT nPrgm, UINT nIndex) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!mpeg_) return E_FAIL;
    MPEGAdoInfoRecord rec{};
    if (FAILED(mpeg_->GetMPEGAdoInfo(&rec, nPrgm, nIndex))) return E_FAIL;
    CopyMPEGAdoInfo(rec, Info);
    return S_OK;
}

HRESULT VTLMPEGAdoObj::GetID3Info(VTL_ID3Info* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngID3> id3;
    // The tag interface is asked of the engine's result at each call and held only for its
    // duration; mpeg_ plays no part, so a missing tag interface shows up here and not at attach
    // time.
    if (FAILED(QueryEngine(Result(), id3))) return E_FAIL;
    ID3TagRecord tag;
    if (FAILED(id3->GetID3Tag(&tag))) return E_FAIL;
    // A version other than 1 or 2 is still a success, marked VTL_ID3_UNKNOWN, and the texts are
    // copied all the same.
    Info->Version = tag.nVersion == 1 ? VTL_ID3_V1 : tag.nVersion == 2 ? VTL_ID3_V2 : VTL_ID3_UNKNOWN;
    PutText(Info->bstrTitle, tag.Title);
    PutText(Info->bstrArtist, tag.Artist);
    PutText(Info->bstrAlbum, tag.Album);
    PutText(Info->bstrComment, tag.Comment);
    PutText(Info->bstrYear, tag.Year);
    Info->nGenre = tag.nGenre;
    PutText(Info->bstrGenre, tag.Genre);
    PutText(Info->bstrLyrics, tag.Lyrics);
    return S_OK;
}

HRESULT VTLMPEGAdoObj::GetID3v2Info(VTL_ID3v2Info* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngID3> id3;
    if (FAILED(QueryEngine(Result(), id3))) return E_FAIL;
    ID3TagRecord tag;
    // Only a version 2 tag is accepted. The version is tested after the read has succeeded, since
    // before that the record holds no answer from the engine.
    if (FAILED(id3->GetID3Tag(&tag)) || tag.nVersion != 2) return E_FAIL;
    // Title, artist, album, comment, year, genre and lyrics are not among these fields; a caller
    // who wants the full tag calls GetID3Info as well.
    PutText(Info->bstrID3v2Length, tag.Length);
    PutText(Info->bstrID3v2TrackNo, tag.TrackNo);
    PutText(Info->bstrID3v2Composer, tag.Composer);
    PutText(Info->bstrID3v2Copyright, tag.Copyright);
    PutText(Info->bstrID3v2RecordDate, tag.RecordDate);
    PutText(Info->bstrID3v2Accompaniment, tag.Accompaniment);
    PutText(Info->bstrID3v2Modifier, tag.Modifier);
    PutText(Info->bstrID3v2Mood, tag.Mood);
    PutText(Info->bstrID3v2ProdNotice, tag.ProdNotice);
    PutText(Info->bstrID3v2Encoder, tag.Encoder);
    PutText(Info->bstrID3v2OriAlbum, tag.OriAlbum);
    PutText(Info->bstrID3v2OriFilename, tag.OriFilename);
    PutText(Info->bstrID3v2OriLyricist, tag.OriLyricist);
    PutText(Info->bstrID3v2OriArtist, tag.OriArtist);
    PutText(Info->bstrID3v2Publisher, tag.Publisher);
    PutText(Info->bstrID3v2Owner, tag.Owner);
    PutText(Info->bstrID3v2StationName, tag.StationName);
    PutText(Info->bstrID3v2StationOwner, tag.StationOwner);
    PutText(Info->bstrID3v2UnsyncLyrics, tag.UnsyncLyrics);
    PutText(Info->bstrID3v2WCommInfo, tag.WCommInfo);
    PutText(Info->bstrID3v2WCopyright, tag.WCopyright);
    PutText(Info->bstrID3v2WOFilePage, tag.WOFilePage);
    PutText(Info->bstrID3v2WOArtist, tag.WOArtist);
    PutText(Info->bstrID3v2WAudioSource, tag.WAudioSource);
    PutText(Info->bstrID3v2WRadioStation, tag.WRadioStation);
    PutText(Info->bstrID3v2WPayment, tag.WPayment);
    PutText(Info->bstrID3v2WPublisher, tag.WPublisher);
    PutText(Info->bstrID3v2UserText, tag.UserText);
    PutText(Info->bstrID3v2UserWeb, tag.UserWeb);
    PutText(Info->bstrID3v2English, tag.English);
    PutText(Info->bstrID3v2Japanese, tag.Japanese);
    return S_OK;
}

// VTLWAVObj

IUnknown* VTLWAVObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLWAV)) return static_cast<IVTLWAV*>(this);
    return VTLAdoObj::FindInterface(iid);
}

HRESULT VTLWAVObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLAdoObj>(this, result, wav_);
}

// Both selectors are ignored, and the engine call takes none.
HRESULT VTLWAVObj::GetWAVInfo(VTL_WAVInfo* Info, UINT, UINT) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!wav_) return E_FAIL;
    VTL_WAVInfo rec{};
    if (FAILED(wav_->GetWAVInfo(&rec))) return E_FAIL;
    *Info = rec;
    return S_OK;
}

// VTLWMAObj

HRESULT CopyWMAInfo(IEngWMA* wma, VTL_WMAInfo* Info) {
    // Takes no lock and does not check Info, so both are the caller's duty. The test for a null
    // engine pointer sits here, which is why GetWMAInfo has none of its own.
    if (!wma) return E_FAIL;
    WMAInfoRecord rec;
    if (FAILED(wma->GetWMAInfo(&rec))) return E_FAIL;
    Info->dwChannels = rec.dwChannels;
    Info->dwSamplesPerSec = rec.dwSamplesPerSec;
    Info->dwBitsPerSample = rec.dwBitsPerSample;
    Info->Duration = rec.Duration;
    Info->dwBitRate = rec.dwBitRate;
    PutText(Info->bstrTitle, rec.Title);
    PutText(Info->bstrAuthor, rec.Author);
    PutText(Info->bstrDescription, rec.Description);
    PutText(Info->bstrCopyright, rec.Copyright);
    PutText(Info->bstrRating, rec.Rating);
    PutText(Info->bstrAlbum, rec.Album);
    PutText(Info->bstrYear, rec.Year);
    PutText(Info->bstrGenre, rec.Genre);
    return S_OK;
}

IUnknown* VTLWMAObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLWMA)) return static_cast<IVTLWMA*>(this);
    return VTLAdoObj::FindInterface(iid);
}

HRESULT VTLWMAObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLAdoObj>(this, result, wma_);
}

HRESULT VTLWMAObj::GetWMAInfo(VTL_WMAInfo* Info) {
    if (!Info) return E_POINTER;
    // Held until the copy is finished, because CopyWMAInfo works with a bare pointer taken from
    // wma_, and a new attach meanwhile could replace what it points to.
    CriticalSectionLock hold(ObjectLock());
    return CopyWMAInfo(wma_.Get(), Info);
}
