// The audio kind handler: the audio probe registry names the format (a
// ".LPCM" name decides alone), and the result of that format is created
// with its source location set. Nothing is parsed here; the result parses
// on its first getter.
#pragma once

#include "engine/media_handler.h"

class AudioHandler : public MediaHandler {
public:
    explicit AudioHandler(IUnknown* outer = nullptr);

    HRESULT Handle(IEngMediaObj* request, IEngMediaObj** result) override;

    // The engine audio type of a file (VTL_AdoType numbering and the
    // engine's own codes); E_FAIL and 0 when nothing recognises it.
    static HRESULT GetAudioType(const EngineString& path, VTL_AdoType* type);

protected:
    ~AudioHandler() override = default;
};
