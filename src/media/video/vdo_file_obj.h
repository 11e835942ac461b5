// The video results' kind base: a file object (file type video) that
// answers its video type and information (IEngVdo) and its container kind
// (IEngVdoContainer), both left to the format classes, and turns one
// decoded picture into the picture a client asked for (Execute).
//
// A frame source decodes one picture as packed YUY2 at its coded size, top
// row first, into a media buffer of the output record and calls Execute
// with its stored output format, SourceFormatOf that format and the
// picture's display aspect ratio.
#pragma once

#include "engine/eng_result_interfaces.h"
#include "engine/file_obj.h"
#include "engine/interface_chain.h"
#include "engine/media_format.h"
#include "media/frame_output.h"

class VdoFileObj : public EngInterfaces<FileObj, IEngVdo, IEngVdoContainer> {
public:
    explicit VdoFileObj(IUnknown* outer = nullptr);

    // IEngVdo and IEngVdoContainer at this level: nothing to answer.
    HRESULT GetVdoType(DWORD* type, UINT) override { return type ? E_NOTIMPL : E_POINTER; }
    HRESULT SetVdoType(DWORD, UINT) override { return E_NOTIMPL; }
    HRESULT GetVdoInfo(VTL_VdoInfo* info, UINT) override { return info ? E_NOTIMPL : E_POINTER; }
    HRESULT SetVdoInfo(VTL_VdoInfo, UINT) override { return E_NOTIMPL; }
    HRESULT GetContainerKind(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetContainerKind(DWORD) override { return E_NOTIMPL; }

    // The picture held in record->pBuffer (described by source: subtype,
    // biWidth, biHeight) becomes the requested picture of subtype 0..9,
    // fitted at the packed aspect ratio (horizontal part in bits 16..31,
    // vertical in 0..15; 0 keeps the picture's own). See RenderFramePicture
    // for the results; never S_OK with a picture left unwritten.
    virtual HRESULT Execute(const VTL_MediaFormat& requested, const VTL_MediaFormat& source,
                            VTL_MEDIA_OUTPUT_DATA_BUFFER* record, LONG packedAspect);
    // Every stage's buffer (CreateOutputBuffer of frame_output.h).
    virtual DWORD CreateOutputBuffer(DWORD size, IVTLMediaBuf** buffer, BYTE** data);

    // Subtypes a frame source may take in SetSegType: the converter and the
    // scaler make RGB555 to NV21, never the IMC layouts.
    static bool IsFrameSubtype(LONG subtype) {
        return subtype >= VTL_SUBMF_RGB555 && subtype <= VTL_SUBMF_NV21;
    }
    // The source format of a YUY2 picture of width x height decoded for the
    // output format: a copy of it (a 40-byte block when it has none) with
    // subtype YUY2, that biWidth and biHeight and biBitCount 32.
    static HRESULT SourceFormatOf(const VTL_MediaFormat& output, LONG width, LONG height,
                                  MediaFormat* source);

protected:
    ~VdoFileObj() override = default;

    // Filled by the format classes.
    DWORD cachedVdoType_ = 0;
    VTL_VdoInfo vdoInfo_{};
};
