// The file object: the base of every result that stands for a file, and
// the plain file result itself. It adds the file's class (audio, video,
// image, playlist) and its file information, read from the file system on
// first request and kept.
#pragma once

#include "engine/media_obj.h"

class FileObj : public MediaObj, public IEngFileObj {
public:
    // The media type is ENG_MEDIA_FILE from the start.
    explicit FileObj(IUnknown* outer = nullptr);

    ENG_DELEGATING_UNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // The operation after IsValid on the media-object interface: reads the
    // information of the source (of the destination for a write result).
    virtual HRESULT LoadFileInfo();

    // IEngFileObj
    HRESULT GetFileType(VTL_FileType* type) override;
    // Set once: a stored non-zero class is kept.
    HRESULT SetFileType(VTL_FileType type) override;
    // Loads the information when it is not loaded yet; a failed load is
    // tried again by the next call.
    HRESULT GetFileInfo(FileInfoData* info) override;
    HRESULT SetFileInfo(EngineString fileName, EngineString creationDate, EngineString creationTime,
                        EngineString lastWriteDate, EngineString lastWriteTime, DWORD sizeHigh,
                        DWORD sizeLow) override;

protected:
    ~FileObj() override = default;
    // For a result whose parse learns its file's class (a RealMedia file of
    // audio only): replaces the stored class.
    void ReplaceFileType(VTL_FileType type) { fileType_ = type; }

private:
    VTL_FileType fileType_ = VTL_FILE_UNKNOWN;
    EngineString fileName_;
    EngineString creationDate_;
    EngineString creationTime_;
    EngineString lastWriteDate_;
    EngineString lastWriteTime_;
    DWORD sizeHigh_ = 0;
    DWORD sizeLow_ = 0;
    bool infoLoaded_ = false;
};

// Date and time texts of a file result: dates read year-MM-DD, times are
// not padded (9:5:3).
EngineString FileDateText(int year, int month, int day);
EngineString FileTimeText(int hour, int minute, int second);
