// The playlist kind handler: recognises a DIDL-Lite playlist (".XML" that
// starts with "<DIDL-Lite", or one given with "+type=DIDL") and refuses it,
// since no result of this system stands for a playlist. Every read fails.
#pragma once

#include "engine/media_handler.h"

class PlaylistHandler : public MediaHandler {
public:
    // Playlist kinds: 0 none, 2 DIDL-Lite.
    static constexpr DWORD kNoPlaylist = 0;
    static constexpr DWORD kDIDL = 2;

    explicit PlaylistHandler(IUnknown* outer = nullptr);

    HRESULT Handle(IEngMediaObj* request, IEngMediaObj** result) override;

    // S_OK and the kind for a playlist, E_FAIL and 0 otherwise.
    static HRESULT DetectPlaylist(const EngineString& path, const EngineString& option, DWORD* kind);
    // The content test of an ".XML" file. A file that cannot be read is
    // decided by the option alone; nothing is ever created.
    static HRESULT CheckDIDL(const EngineString& path, const EngineString& option, DWORD* kind);

protected:
    ~PlaylistHandler() override = default;
};
