// The video kind handler: a class is chosen from the end of the name and
// accepted only when it reports a container kind; otherwise the classes are
// offered the file in a fixed order. The classes come from a VideoClasses
// table handed in by whoever makes the handler (the module's is
// media/video_classes.h); an empty entry is a candidate that cannot be
// created and counts as a refusal.
#pragma once

#include <functional>

#include "engine/media_handler.h"

// Makes one video result, not yet given a source location, with one
// reference.
using VideoClassCreator = std::function<HRESULT(IEngMediaObj** object)>;

struct VideoClasses {
    VideoClassCreator mpeg;  // MPEGFileObj
    VideoClassCreator avi;   // AVIFileObj
    VideoClassCreator mp4;   // MP4FileObj
    VideoClassCreator wmv;   // WMVFileObj
    VideoClassCreator vc1;   // VC1FileObj
    VideoClassCreator rm;    // RMFileObj
    VideoClassCreator mov;   // MOVFileObj
    VideoClassCreator h264;  // H264FileObj
};

class VideoHandler : public MediaHandler {
public:
    // Container kinds a name can give.
    static constexpr DWORD kKindMPEG = 1;
    static constexpr DWORD kKindMP4 = 3;
    static constexpr DWORD kKindASF = 4;
    static constexpr DWORD kKindRM = 5;
    static constexpr DWORD kKindAVI = 6;
    static constexpr DWORD kKindMOV = 8;
    // Engine video types a name can give.
    static constexpr DWORD kTypeMPEG1 = 150;
    static constexpr DWORD kTypeMPEG2 = 153;
    static constexpr DWORD kTypeMPEG4 = 159;
    static constexpr DWORD kTypeVC1 = 306;
    static constexpr DWORD kTypeH264 = 96;

    // classes: where the candidates come from; with null every candidate
    // is refused.
    VideoHandler(IUnknown* outer, const VideoClasses* classes);

    HRESULT Handle(IEngMediaObj* request, IEngMediaObj** result) override;

    // S_OK and the kind for a name that gives one; E_FAIL and 0 otherwise.
    static HRESULT KindFromExtension(const EngineString& path, DWORD* kind);
    static HRESULT TypeFromExtension(const EngineString& path, DWORD* type);
    // Offers the file to MPEG, AVI, MP4, WMV, RealMedia and QuickTime (but
    // not the class of kindTried) and then H.264, until one accepts.
    HRESULT TryVideoObjs(const EngineString& path, DWORD kindTried, DWORD* found, IEngMediaObj** result);

    // The candidates: on acceptance *result holds the object and *found its
    // container kind. S_FALSE when the class cannot be created; otherwise
    // the code of the candidate's container-kind query.
    HRESULT CreateMPEGObj(const EngineString& path, DWORD* found, IEngMediaObj** result);
    HRESULT CreateAVIObj(const EngineString& path, DWORD* found, IEngMediaObj** result);
    HRESULT CreateMP4Obj(const EngineString& path, DWORD* found, IEngMediaObj** result);
    HRESULT CreateWMVObj(const EngineString& path, DWORD* found, IEngMediaObj** result);
    HRESULT CreateVC1Obj(const EngineString& path, DWORD* found, IEngMediaObj** result);
    HRESULT CreateRMObj(const EngineString& path, DWORD* found, IEngMediaObj** result);
    HRESULT CreateMOVObj(const EngineString& path, DWORD* found, IEngMediaObj** result);
    HRESULT CreateH264Obj(const EngineString& path, DWORD* found, IEngMediaObj** result);

protected:
    ~VideoHandler() override = default;

private:
    HRESULT Candidate(const VideoClassCreator& creator, const EngineString& path, DWORD* found,
                      IEngMediaObj** result);

    const VideoClasses* classes_;
};
