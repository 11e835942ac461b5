// The ASF result (WMV, ASF and dvr-ms files): one read of the header
// through the ASF reader answers container kind 4, the video type and
// information of the video stream of the highest bit rate, the WMV record
// (picture, duration, codec version, bit rate, protection and the eight
// texts) and the WMA record of the audio stream of the highest bit rate.
// A file with audio only reads as an audio file type. The media segment
// decodes a key frame through the reader and its WMV decoder on every
// GetSegData.
#pragma once

#include "engine/result_class.h"
#include "media/video/vdo_file_obj.h"

// Not final: the tests refuse its buffers through CreateOutputBuffer.
class WMVFileObj : public ResultClass<VdoFileObj, SrcLocReset::WhenChanged, IEngWMV, IEngMediaSeg, IEngWMA> {
public:
    explicit WMVFileObj(IUnknown* outer = nullptr);

    // Each parses the file on its first call (once per path, whatever the
    // outcome) and answers its own result.
    HRESULT GetContainerKind(DWORD* kind) override;
    HRESULT GetVdoType(DWORD* type, UINT prgm) override;
    HRESULT GetVdoInfo(VTL_VdoInfo* info, UINT prgm) override;
    HRESULT GetWMVInfo(WMVInfoRecord* info) override;
    HRESULT SetWMVInfo(WMVInfoRecord) override { return E_NOTIMPL; }
    HRESULT GetWMAInfo(WMAInfoRecord* info) override;
    HRESULT SetWMAInfo(WMAInfoRecord) override { return E_NOTIMPL; }

    // The default format is RGB24 160 x 120, top row first; GetSegType
    // does not parse the file.
    HRESULT GetSegType(VTL_MediaFormat* format, UINT index) override;
    // Image-major bitmap formats of subtypes RGB555 to NV21 with a block of
    // 40 bytes or more, a non-zero size and at least 16 bits a pixel.
    HRESULT SetSegType(MediaFormat format) override;
    // The key frame GrabFrame takes at the stored time (a YUY2 picture of
    // the record's size in a buffer of its size), turned by Execute into
    // the stored format in the object's own record, which the caller's
    // record then shares: Execute's result. Before that, with the caller's
    // record untouched: E_FAIL for a size outside 1..4096 and whatever the
    // grab gives, E_OUTOFMEMORY for a buffer that cannot be had.
    HRESULT GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) override;
    HRESULT SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER data) override;
    // Refused (E_FAIL) for a length other than 0 and for a time not below
    // the Duration, which is 0 until a getter has parsed the file.
    HRESULT SetSegTS(LONGLONG timestamp, LONGLONG timelength) override;
    HRESULT GetSegTS(LONGLONG* timestamp, LONGLONG* timelength) override;

    // The first picture the reader decodes of the video stream of the
    // highest bit rate (the later on ties) at or after the time (100 ns;
    // a seek only when it is not 0, then the next key frame), as YUY2 rows
    // of width x 2 bytes, top row first, into destination, which holds
    // width x height x 2 bytes. E_FAIL for a file that does not open, a
    // protected file, MP43 and MP4S video, a stream of another size than
    // width x height, and any status of the reader.
    HRESULT GrabFrame(BYTE* destination, LONGLONG time, std::int64_t width, std::int64_t height);

    // The version a codec list name gives (7, 8 or 9) and its video type,
    // or 0 for any other name. The name stops at its length or first NUL.
    static DWORD CodecNameVersion(const char16_t* name, std::size_t length, DWORD* vdoType);

protected:
    ~WMVFileObj() override;
    void DropParseState() override;

private:
    void ParseOnce();
    HRESULT Parse();

    bool parsed_ = false;
    HRESULT generalResult_ = E_FAIL;
    HRESULT typeResult_ = E_FAIL;
    HRESULT infoResult_ = E_FAIL;
    HRESULT wmvResult_ = E_FAIL;
    HRESULT wmaResult_ = E_FAIL;
    DWORD containerKind_ = 0;
    WMVInfoRecord wmv_;
    WMAInfoRecord wma_;

    // Segment.
    MediaFormat output_;
    VTL_MEDIA_OUTPUT_DATA_BUFFER held_{};
};
