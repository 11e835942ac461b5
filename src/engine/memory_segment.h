// The result of an in-memory source: a media object (type in-memory) whose
// media segment describes the data's format and hands back the data object
// itself. It parses nothing; the in-memory handler sets everything.
#pragma once

#include "engine/eng_result_interfaces.h"
#include "engine/interface_chain.h"
#include "engine/media_buf.h"
#include "engine/media_format.h"
#include "engine/media_obj.h"

class MemorySegment final : public EngInterfaces<MediaObj, IEngMediaSeg> {
public:
    explicit MemorySegment(IUnknown* outer = nullptr);

    // Indexes 0 and 1 answer the same format; a deep copy that the caller
    // frees (E_OUTOFMEMORY when it cannot be had).
    HRESULT GetSegType(VTL_MediaFormat* format, UINT index) override;
    HRESULT SetSegType(MediaFormat format) override;
    // E_POINTER without a held buffer.
    HRESULT GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) override;
    // The new buffer is held with a reference and the one before released.
    HRESULT SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER data) override;
    HRESULT SetSegTS(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT GetSegTS(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

protected:
    ~MemorySegment() override;

private:
    MediaFormat format_;
    VTL_MEDIA_OUTPUT_DATA_BUFFER data_{};
};
