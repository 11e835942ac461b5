// The handler of the in-memory source ("?M?"): the data object of the
// command's parameters object is typed as audio by the audio probe
// registry or else as a picture by the image type detector, and answered
// with a MemorySegment whose format is a WAVEFORMATEX (audio) or a
// BITMAPINFOHEADER (pictures) and whose data is the data object itself.
//
// The data object is reached through its IVTLMediaBuf interface (a public
// VTLMediaBuf, or any object answering that id), whose buffer and length
// are the bytes.
#pragma once

#include "engine/media_handler.h"

class InMemoryHandler : public MediaHandler {
public:
    explicit InMemoryHandler(IUnknown* outer = nullptr);

    HRESULT Handle(IEngMediaObj* request, IEngMediaObj** result) override;

protected:
    ~InMemoryHandler() override = default;
};
