/*
 * Picks a result class for a video file and lets that class confirm the choice. Handle maps the
 * end of the name to a container kind, or failing that to a video type, and offers the file to the
 * matching class. If that one does not accept, TryVideoObjs walks through the others. Every offer
 * goes through Candidate, and acceptance is signalled by a nonzero *found, not by the return code,
 * which is why the callers ignore the latter.
 */
#include "engine/video_handler.h"

#include "engine/eng_ref.h"
#include "engine/media_cmd.h"

namespace {

// Stands in for a null table, so classes_ can be used without a check; its creators are all empty
// and Candidate answers S_FALSE for each.
const VideoClasses kNoClasses;

// Ignores case and asks for no dot: "clip.MPG" matches "mpg", and so does a name that merely ends
// in those letters.
bool EndsWith(const EngineString& path, const char* ending) {
    return path.Right(EngineString(ending).GetLength()).CompareNoCase(ending) == 0;
}

// Serves both tables: kind is a container kind in kKindEndings but a video type in kTypeEndings,
// and the two sets of numbers must not be mixed.
struct EndingKind {
    const char* ending;
    DWORD kind;
};

// Compared in this order; the first match decides.
const EndingKind kKindEndings[] = {
    {"mpg", VideoHandler::kKindMPEG},   {"mpe", VideoHandler::kKindMPEG},  {"mpeg", VideoHandler::kKindMPEG},
    {"mpeg2", VideoHandler::kKindMPEG}, {"mpg2", VideoHandler::kKindMPEG}, {"dat", VideoHandler::kKindMPEG},
    {"avi", VideoHandler::kKindAVI},    {"mp4", VideoHandler::kKindMP4},   {"3gp", VideoHandler::kKindMP4},
    {"wmv", VideoHandler::kKindASF},    {"asf", VideoHandler::kKindASF},   {"dvr-ms", VideoHandler::kKindASF},
    {"rm", VideoHandler::kKindRM},      {"rmvb", VideoHandler::kKindRM},   {"rmf", VideoHandler::kKindRM},
    {"mov", VideoHandler::kKindMOV},    {"qt", VideoHandler::kKindMOV},
};

// Consulted by Handle only when no container ending matched. "clip.m4v" matches no row above, gets
// kTypeMPEG4 here and is then offered to the MP4 class.
const EndingKind kTypeEndings[] = {
    {"m1v", VideoHandler::kTypeMPEG1},
    {"m2v", VideoHandler::kTypeMPEG2},
    {"m4v", VideoHandler::kTypeMPEG4},
    {"vc1", VideoHandler::kTypeVC1},
};

}  // namespace

// The table is kept by pointer, not copied, so it must outlive the handler.
VideoHandler::VideoHandler(IUnknown* outer, const VideoClasses* classes)
    : MediaHandler(outer), classes_(classes ? classes : &kNoClasses) {}

HRESULT VideoHandler::KindFromExtension(const EngineString& path, DWORD* kind) {
    if (!kind) return E_POINTER;
    *kind = 0;
    for (const EndingKind& row : kKindEndings) {
        if (EndsWith(path, row.ending)) {
            *kind = row.kind;
            break;
        }
    }
    return *kind != 0 ? S_OK : E_FAIL;
}

HRESULT VideoHandler::TypeFromExtension(const EngineString& path, DWORD* type) {
    if (!type) return E_POINTER;
    *type = 0;
    for (const EndingKind& row : kTypeEndings) {
        if (EndsWith(path, row.ending)) {
            *type = row.kind;
            break;
        }
    }
    return *type != 0 ? S_OK : E_FAIL;
}

// A success code does not mean acceptance: S_FALSE counts as success, and a class may answer S_OK
// with kind 0. Only *found tells, and *result is left alone unless it is set.
HRESULT VideoHandler::Candidate(const VideoClassCreator& creator, const EngineString& path, DWORD* found,
                                IEngMediaObj** result) {
    if (!found || !result) return E_POINTER;
    *found = 0;
    EngRef<IEngMediaObj> object;
    // The empty creator is tested first because calling an empty std::function throws.
    if (!creator || FAILED(creator(object.Put())) || !object) return S_FALSE;
    // The creator delivers an object without a source, so the path has to be set before the
    // container kind is asked for.
    object->SetSrcLoc(path);
    EngRef<IEngVdoContainer> container;
    HRESULT hr = EngQuery(object.Get(), container.Put());
    if (FAILED(hr)) return hr;
    DWORD kind = 0;
    hr = container->GetContainerKind(&kind);
    if (SUCCEEDED(hr) && kind != 0) {
        *found = kind;
        *result = object.Detach();
    }
    return hr;
}

// This and the following Create methods differ only in the table entry they use. Their common
// signature lets TryVideoObjs keep them as member pointers.
HRESULT VideoHandler::CreateMPEGObj(const EngineString& path, DWORD* found, IEngMediaObj** result) {
    return Candidate(classes_->mpeg, path, found, result);
}
HRESULT VideoHandler::CreateAVIObj(const EngineString& path, DWORD* found, IEngMediaObj** result) {
    return Candidate(classes_->avi, path, found, result);
}
HRESULT VideoHandler::CreateMP4Obj(const EngineString& path, DWORD* found, IEngMediaObj** result) {
    return Candidate(classes_->mp4, path, found, result);
}
HRESULT VideoHandler::CreateWMVObj(const EngineString& path, DWORD* found, IEngMediaObj** result) {
    return Candidate(classes_->wmv, path, found, result);
}
HRESULT VideoHandler::CreateVC1Obj(const EngineString& path, DWORD* found, IEngMediaObj** result) {
    return Candidate(classes_->vc1, path, found, result);
}
HRESULT VideoHandler::CreateRMObj(const EngineString& path, DWORD* found, IEngMediaObj** result) {
    return Candidate(classes_->rm, path, found, result);
}
HRESULT VideoHandler::CreateMOVObj(const EngineString& path, DWORD* found, IEngMediaObj** result) {
    return Candidate(classes_->mov, path, found, result);
}
HRESULT VideoHandler::CreateH264Obj(const EngineString& path, DWORD* found, IEngMediaObj** result) {
    return Candidate(classes_->h264, path, found, result);
}

HRESULT VideoHandler::TryVideoObjs(const EngineString& path, DWORD kindTried, DWORD* found,
                                   IEngMediaObj** result) {
    if (!found || !result) return E_POINTER;
    *found = 0;
    using Create = HRESULT (VideoHandler::*)(const EngineString&, DWORD*, IEngMediaObj**);
    struct Step {
        DWORD kind;  // skipped when it is the kind tried; 0 never skipped
        Create create;
    };
    static const Step kOrder[] = {
        {kKindMPEG, &VideoHandler::CreateMPEGObj}, {kKindAVI, &VideoHandler::CreateAVIObj},
        {kKindMP4, &VideoHandler::CreateMP4Obj},   {kKindASF, &VideoHandler::CreateWMVObj},
        {kKindRM, &VideoHandler::CreateRMObj},     {kKindMOV, &VideoHandler::CreateMOVObj},
        {0, &VideoHandler::CreateH264Obj},
    };
    // For a ".mp4" name that the MP4 class refused, kindTried is 3, so the order becomes MPEG,
    // AVI, WMV, RM, MOV, H.264. A candidate's error code is dropped and the next one gets its
    // turn.
    for (const Step& step : kOrder) {
        if (*found != 0) break;
        if (step.kind != 0 && step.kind == kindTried) continue;
        (this->*step.create)(path, found, result);
    }
    return *found != 0 ? S_OK : E_FAIL;
}

HRESULT VideoHandler::Handle(IEngMediaObj* request, IEngMediaObj** result) {
    EngineString path;
    if (const HRESULT hr = ReadOnlyRequest(request, result, &path); FAILED(hr)) return hr;

    DWORD kind = 0, found = 0;
    KindFromExtension(path, &kind);
    switch (kind) {
        case kKindMPEG:
            CreateMPEGObj(path, &found, result);
            break;
        case kKindMP4:
            CreateMP4Obj(path, &found, result);
            break;
        case kKindASF:
            CreateWMVObj(path, &found, result);
            break;
        case kKindRM:
            CreateRMObj(path, &found, result);
            break;
        case kKindAVI:
            CreateAVIObj(path, &found, result);
            break;
        case kKindMOV:
            CreateMOVObj(path, &found, result);
            break;
        // Reached when the name gave no container kind, so kind is still 0 here.
        default: {
            DWORD type = 0;
            TypeFromExtension(path, &type);
            if (type == kTypeMPEG1 || type == kTypeMPEG2)
                CreateMPEGObj(path, &found, result);
            else if (type == kTypeMPEG4)
                CreateMP4Obj(path, &found, result);
            else if (type == kTypeVC1)
                CreateVC1Obj(path, &found, result);
            else if (type == kTypeH264)
                CreateH264Obj(path, &found, result);
            break;
        }
    }
    // After the type branch kind is 0, so nothing is skipped: an ".m1v" file refused by the MPEG
    // class is offered to it once more. The VC-1 class is not in that order and is tried only for
    // a name ending in "vc1".
    if (found == 0) TryVideoObjs(path, kind, &found, result);
    return found != 0 ? S_OK : E_FAIL;
}
