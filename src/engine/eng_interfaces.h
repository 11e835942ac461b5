// The engine's own interfaces of the request road: agent, media object,
// command parameters, file object and playlist. Operations are listed in
// slot order after QueryInterface, AddRef and Release, which delegate to
// the object's controlling IUnknown. Text crosses them as engine strings.
#pragma once

#include <vtlqro/vtl_enums.h>
#include <vtlqro/vtlbase.h>

#include "engine/eng_ids.h"
#include "engine/eng_types.h"
#include "engine/non_delegating_unknown.h"
#include "platform/engine_string.h"

class MediaCmd;
struct IEngMediaObj;

// The agent and every handler.
struct IEngMediaAgent : IUnknown {
    // On success *result holds a new result object with one reference,
    // owned by the caller.
    virtual HRESULT Handle(IEngMediaObj* request, IEngMediaObj** result) = 0;
    virtual HRESULT ClassifyLocation(const EngineString& location, EngMediaType* type) = 0;

protected:
    ~IEngMediaAgent() = default;
};

// The request and the base of every result object. Result classes derived
// from the file object continue it with their own operations (LoadFileInfo
// and, for pictures, Execute and CreateOutputBuffer).
struct IEngMediaObj : IUnknown {
    virtual HRESULT SetType(EngMediaType type) = 0;
    virtual HRESULT GetType(EngMediaType* type) = 0;
    virtual HRESULT SetSrcLoc(const EngineString& location) = 0;
    virtual HRESULT GetSrcLoc(EngineString& location) = 0;
    virtual HRESULT SetDestLoc(const EngineString& location) = 0;
    virtual HRESULT GetDestLoc(EngineString& location) = 0;
    virtual HRESULT SetSrcOption(const EngineString& option) = 0;
    virtual HRESULT GetSrcOption(EngineString& option) = 0;
    virtual HRESULT SetDestOption(const EngineString& option) = 0;
    virtual HRESULT GetDestOption(EngineString& option) = 0;
    virtual HRESULT SetCmd(const MediaCmd& cmd) = 0;
    virtual HRESULT GetCmd(MediaCmd& cmd) = 0;
    // A truth value (1 valid, 0 not), not an HRESULT.
    virtual BOOL IsValid() = 0;

protected:
    ~IEngMediaObj() = default;
};

// The parameters object of a command: the data of an in-memory source.
struct IEngMediaCmdParams : IUnknown {
    // The data object (possibly null) with a reference for the caller.
    virtual HRESULT GetData(IUnknown** data) = 0;

protected:
    ~IEngMediaCmdParams() = default;
};

// What a file result tells about its file.
struct FileInfoData {
    EngineString FileName;
    EngineString CreationDate;
    EngineString CreationTime;
    EngineString LastWriteDate;
    EngineString LastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
};

struct IEngFileObj : IUnknown {
    virtual HRESULT GetFileType(VTL_FileType* type) = 0;
    virtual HRESULT SetFileType(VTL_FileType type) = 0;
    virtual HRESULT GetFileInfo(FileInfoData* info) = 0;
    virtual HRESULT SetFileInfo(EngineString fileName, EngineString creationDate, EngineString creationTime,
                                EngineString lastWriteDate, EngineString lastWriteTime, DWORD sizeHigh,
                                DWORD sizeLow) = 0;

protected:
    ~IEngFileObj() = default;
};

// The playlist of a write destination. Only the two operations the write
// path calls are declared; no class of the module implements it.
struct IEngPlaylist : IUnknown {
    virtual HRESULT AddEntry(IEngMediaObj* entry) = 0;
    virtual HRESULT Finish() = 0;

protected:
    ~IEngPlaylist() = default;
};

ENG_INTERFACE_ID(IEngMediaAgent, IID_IEngMediaAgent);
ENG_INTERFACE_ID(IEngMediaObj, IID_IEngMediaObj);
ENG_INTERFACE_ID(IEngMediaCmdParams, IID_IEngMediaCmdParams);
ENG_INTERFACE_ID(IEngFileObj, IID_IEngFileObj);
ENG_INTERFACE_ID(IEngPlaylist, IID_IEngPlaylist);

// The audio and video results' interfaces and records.
#include "engine/eng_audio_interfaces.h"
#include "engine/eng_video_interfaces.h"
