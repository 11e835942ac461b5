/*
 * Holds one format and one counted reference to a data buffer, set by the handler and handed back
 * on request; the destructor drops that reference.
 */
#include "engine/memory_segment.h"

MemorySegment::MemorySegment(IUnknown* outer) : EngInterfaces(outer) { StoreType(ENG_MEDIA_MEMORY); }

MemorySegment::~MemorySegment() {
    if (data_.pBuffer) data_.pBuffer->Release();
}

HRESULT MemorySegment::GetSegType(VTL_MediaFormat* format, UINT index) {
    if (!format) return E_POINTER;
    if (index > 1) return E_FAIL;
    return FAILED(CopyMediaFormat(format, &format_)) ? E_OUTOFMEMORY : S_OK;
}

HRESULT MemorySegment::SetSegType(MediaFormat format) { return format_.Set(format); }

HRESULT MemorySegment::GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) {
    if (!data || !data_.pBuffer) return E_POINTER;
    *data = data_;
    data->pBuffer->AddRef();
    return S_OK;
}

HRESULT MemorySegment::SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER data) {
    if (!data.pBuffer) return E_POINTER;
    // Taking the new reference first matters when the same buffer is set again: releasing first
    // could destroy it.
    data.pBuffer->AddRef();
    if (data_.pBuffer) data_.pBuffer->Release();
    data_ = data;
    return S_OK;
}
