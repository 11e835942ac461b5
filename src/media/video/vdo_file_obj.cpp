/*
 * Shared picture steps of the video results: it describes a decoded YUY2 picture as a source
 * format, and checks a request before handing it to the frame renderer.
 */
#include "media/video/vdo_file_obj.h"

#include <cstring>

VdoFileObj::VdoFileObj(IUnknown* outer) : EngInterfaces(outer) { SetFileType(VTL_VDO_FILE); }

DWORD VdoFileObj::CreateOutputBuffer(DWORD size, IVTLMediaBuf** buffer, BYTE** data) {
    // The global qualifier reaches the free function; without it this method would call itself.
    return ::CreateOutputBuffer(size, buffer, data);
}

HRESULT VdoFileObj::Execute(const VTL_MediaFormat& requested, const VTL_MediaFormat& source,
                            VTL_MEDIA_OUTPUT_DATA_BUFFER* record, LONG packedAspect) {
    if (!record || !record->pBuffer) return E_POINTER;
    if (!IsFrameSubtype(requested.subtype) || !IsFrameSubtype(source.subtype)) return E_FAIL;
    return RenderFramePicture(
        requested, source, packedAspect,
        [this](DWORD size, IVTLMediaBuf** buffer, BYTE** data) {
            return CreateOutputBuffer(size, buffer, data);
        },
        record);
}

HRESULT VdoFileObj::SourceFormatOf(const VTL_MediaFormat& output, LONG width, LONG height,
                                   MediaFormat* source) {
    if (!source) return E_POINTER;
    if (FAILED(source->Set(output))) return E_OUTOFMEMORY;
    // A block of 40 bytes or more is kept whole; a shorter one is replaced, since the writes below
    // reach byte 15.
    if (source->cbFormat < 40 || !source->pbFormat) {
        BYTE block[40] = {};
        PutBlockField32(block, 40);
        if (!source->SetFormat(block, sizeof block)) return E_OUTOFMEMORY;
    }
    source->SetSubtype(VTL_SUBMF_YUY2);
    PutBlockField32(source->pbFormat + 4, width);
    PutBlockField32(source->pbFormat + 8, height);
    // Bytes 14 and 15 are the little-endian biBitCount.
    source->pbFormat[14] = 32;
    source->pbFormat[15] = 0;
    return S_OK;
}
