// The QuickTime result: a walker over the movie's atoms (big-endian) that
// reads the movie header's duration and the first track header with a
// picture size, inflating a compressed movie header ("cmov", zlib) in
// memory and walking it the same way. It delivers no frames.
#pragma once

#include <cstdint>
#include <memory>

#include "base/media_stream.h"
#include "engine/result_class.h"
#include "media/video/vdo_file_obj.h"

class MOVFileObj final : public ResultClass<VdoFileObj, SrcLocReset::WhenChanged, IEngMOV> {
public:
    explicit MOVFileObj(IUnknown* outer = nullptr);

    // Kind 8 after a walk that read the movie.
    HRESULT GetContainerKind(DWORD* kind) override;
    HRESULT GetVdoType(DWORD* type, UINT prgm) override;
    HRESULT GetVdoInfo(VTL_VdoInfo* info, UINT prgm) override;
    // The record of a walk that succeeded; the walk's failure otherwise.
    HRESULT GetMOVInfo(MOVRecord* info) override;
    HRESULT SetMOVInfo(MOVRecord) override { return E_NOTIMPL; }

    // The largest movie header that is inflated.
    static constexpr std::uint32_t kMaxInflatedHeader = 64u << 20;

protected:
    ~MOVFileObj() override = default;
    void DropParseState() override;

private:
    HRESULT Parse();
    void ParseWhenNeeded();
    // Each returns the bytes the atom took (its size), or -1.
    std::int64_t WalkTopLevel();
    std::int64_t WalkMoov();
    std::int64_t ReadMvhd();
    std::int64_t WalkTrak();
    std::int64_t ReadTkhd();
    std::int64_t ReadCompressedMovie();
    bool ReadHeader(std::uint32_t* size, std::uint32_t* type);
    bool ReadU32(std::uint32_t* v);
    bool Skip(std::int64_t n);

    std::unique_ptr<StdioMediaStream> file_;
    MediaStream* current_ = nullptr;
    bool inflated_ = false;  // walking an inflated header: no second level
    bool parseRun_ = false;
    HRESULT parseResult_ = E_FAIL;
    HRESULT cachedResult_ = E_FAIL;
    DWORD containerKind_ = 0;
    MOVRecord record_;
};
