#include "engine/playlist_handler.h"

#include "base/media_stream.h"
#include "engine/media_cmd.h"
#include "platform/files.h"

PlaylistHandler::PlaylistHandler(IUnknown* outer) : MediaHandler(outer) {}

HRESULT PlaylistHandler::CheckDIDL(const EngineString& path, const EngineString& option, DWORD* kind) {
    if (!kind) return E_POINTER;
    *kind = kNoPlaylist;
    const DWORD optionKind = option.Find("+type=DIDL") >= 0 ? kDIDL : kNoPlaylist;

    StdioMediaStream file;
    if (file.Open(path, "rb") != 0) {
        // An entry that exists but cannot be read (a folder aside) is left to
        // the option; the file is never created to find out.
        const DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            *kind = optionKind;
        return *kind != kNoPlaylist ? S_OK : E_FAIL;
    }
    char head[11] = {};
    const int got = file.Read(head, 10);
    if (got <= 0) {
        *kind = optionKind;
    } else {
        // A string up to its first zero byte; a shorter read never matches.
        head[got] = '\0';
        if (EngineString(head).CompareNoCase("<DIDL-Lite") == 0) *kind = kDIDL;
    }
    return *kind != kNoPlaylist ? S_OK : E_FAIL;
}

HRESULT PlaylistHandler::DetectPlaylist(const EngineString& path, const EngineString& option, DWORD* kind) {
    if (!kind) return E_POINTER;
    *kind = kNoPlaylist;
    if (path.Right(4).CompareNoCase(".XML") == 0) CheckDIDL(path, option, kind);
    return *kind != kNoPlaylist ? S_OK : E_FAIL;
}

HRESULT PlaylistHandler::Handle(IEngMediaObj* request, IEngMediaObj** result) {
    EngineString path, option;
    if (const HRESULT hr = ReadOnlyRequest(request, result, &path); FAILED(hr)) return hr;
    request->GetSrcOption(option);
    // A recognised playlist has no result class: refused like anything else.
    DWORD kind = kNoPlaylist;
    DetectPlaylist(path, option, &kind);
    return E_FAIL;
}
