/*
 * Feeds a raw elementary stream from a file into the FIFO of the base source. Open and Seek both
 * reset the base state, clear exhausted_ and call Refill, which leaves the filling to FillFifo.
 * ReadChunk places the next block in readBuffer_ and its length in pending_. Refill refuses to
 * work without an open file or once exhausted_ is set.
 */
#include "mpeg4/m4v_file_source.h"

#include <algorithm>
#include <limits>
#include <new>

#include "base/media_stream.h"
#include "mpeg4/byte_fifo.h"

namespace {

constexpr DWORD kVdoMP4V = 159;     // VTL_VDO_MP4V
constexpr DWORD kAdoNone = 0xB00A;  // VTL_ADO_NONE

}  // namespace

M4VFileSource::M4VFileSource() = default;

M4VFileSource::~M4VFileSource() { Close(); }

HRESULT M4VFileSource::Open(const char* path) {
    Close();
    OpenBase();
    if (!path || !HasStorage()) return E_FAIL;
    auto file = std::unique_ptr<StdioMediaStream>(new (std::nothrow) StdioMediaStream);
    if (!file || file->Open(path, "rb") != 0) return E_FAIL;
    file_ = std::move(file);
    if (!AllocateReadBuffer()) {
        Close();
        return E_FAIL;
    }
    exhausted_ = false;
    Refill();
    return S_OK;
}

void M4VFileSource::Close() {
    file_.reset();
    FreeReadBuffer();
    exhausted_ = true;
}

// True means the file gave less than was asked for, which marks its end: 1000 bytes of 4096 return
// true. A full FIFO asks for 0 and gets 0, so it is not mistaken for the end.
bool M4VFileSource::ReadChunk() {
    const std::int32_t n = std::min(readSize_, Fifo()->FreeSpace());
    const int got = n > 0 ? file_->Read(readBuffer_.data(), n) : 0;
    pending_ = got > 0 ? got : 0;
    return pending_ != n;
}

HRESULT M4VFileSource::Refill() {
    if (!file_ || exhausted_) return E_FAIL;
    return FillFifo();
}

HRESULT M4VFileSource::Seek(std::int64_t offset) {
    if (!file_) return E_FAIL;
    const std::int64_t size = file_->GetSize();
    // |offset| in 64 bits; the most negative value counts as the whole file.
    const std::int64_t back = offset < 0 ? (offset == std::numeric_limits<std::int64_t>::min()
                                                ? std::numeric_limits<std::int64_t>::max()
                                                : -offset)
                                         : offset;
    // In a file of 1000 bytes, 200 and -200 both lead to position 800, and 1000 or more to 0.
    const std::int64_t at = (back == 0 || back >= size) ? 0 : size - back;
    if (file_->Seek(at, 0) < 0) return E_FAIL;
    OpenBase();
    pending_ = 0;
    exhausted_ = false;
    Refill();
    return S_OK;
}

HRESULT M4VFileSource::GetPosition(std::int64_t* position) {
    if (!position) return E_POINTER;
    if (!file_) return E_FAIL;
    *position = file_->Tell() - Fifo()->Available();
    return S_OK;
}

HRESULT M4VFileSource::GetFileSize(std::int64_t* size) {
    if (!size) return E_POINTER;
    if (!file_) return E_FAIL;
    *size = file_->GetSize();
    return S_OK;
}

HRESULT M4VFileSource::GetSystemInfo(MPEG4SystemRecord* record) {
    if (!record) return E_POINTER;
    *record = MPEG4SystemRecord{};
    record->nVideoType = kVdoMP4V;
    record->nAudioType = kAdoNone;
    return S_OK;
}
