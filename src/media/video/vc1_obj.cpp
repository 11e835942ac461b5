/*
 * Reads the bit fields of a VC-1 advanced-profile sequence header into one record and answers four
 * getters from it. Each getter checks its pointer, calls Read, which parses until one attempt has
 * succeeded, and writes its output only on success. The record is cleared before parsing, so a
 * field the header omits stays zero unless the parser sets a default.
 */
#include "media/video/vc1_obj.h"

#include <vector>

#include "media/video/header_bits.h"

namespace {

constexpr DWORD kKindElementary = 9;
// Engine numbering: above 276 the public value is one less, here 305.
constexpr DWORD kVdoTypeVC1 = 306;

}  // namespace

// E_POINTER when the file cannot be opened, with the old record untouched; E_FAIL when the start
// does not match, with the record already cleared. Each read moves the bit position, so the reads
// must keep the stream's order.
HRESULT VC1FileObj::ReadSequenceHeader() {
    std::vector<BYTE> buffer;
    if (!ReadFileStart(SrcLoc().c_str(), kHeaderBytes, &buffer)) return E_POINTER;
    BitReader bits(buffer.data(), buffer.size());
    VC1InfoRecord& r = record_;
    r = {};

    // The sequence header start code, then PROFILE 3 (advanced).
    if (ReadBits(bits, 32) != 0x0000010F || ReadBits(bits, 2) != 3) return E_FAIL;
    r.nProfile = 3;
    r.nLevel = static_cast<WORD>(ReadBits(bits, 3));
    r.nChromaFmt = static_cast<WORD>(ReadBits(bits, 2));
    const DWORD f = ReadBits(bits, 3), b = ReadBits(bits, 5);
    r.nFrameRateIdx = static_cast<WORD>(f);
    r.nBitRateIdx = static_cast<WORD>(b);
    r.nPostProcInfoPresent = static_cast<WORD>(ReadBits(bits, 1));
    // The general case below computes rate and bit rate from the indices: f = 3, b = 10 gives 14
    // and 672000. The pair 0 and 31 matches no branch, so both values stay 0.
    if (f == 0 && b == 30) {
        r.nFrameRate = 2;
        r.nBitRate = 1952000;
    } else if (f == 1 && b == 31) {
        r.nFrameRate = 6;
        r.nBitRate = 2016000;
    } else if (!(f == 0 && b == 31)) {
        r.nFrameRate = f == 7 ? 30 : 2 + 4 * f;
        r.nBitRate = b == 31 ? 2016000 : 32000 + 64000 * b;
    }
    // Sizes are coded in steps of two from 2: 959 gives 1920, and the largest code, 4095, gives
    // 8192.
    r.nMaxFrmWidthSrc = ReadBits(bits, 12) * 2 + 2;
    r.nMaxFrmHeightSrc = ReadBits(bits, 12) * 2 + 2;
    r.nBroadcastFlags = static_cast<WORD>(ReadBits(bits, 1));
    r.nInterlacedSource = static_cast<WORD>(ReadBits(bits, 1));
    r.nTemporalFrmCntr = static_cast<WORD>(ReadBits(bits, 1));
    r.nSeqFrameInterpolation = static_cast<WORD>(ReadBits(bits, 1));
    // Read only to advance; without it every later field would shift by one bit.
    ReadBits(bits, 1);  // reserved
    r.nPsF = static_cast<WORD>(ReadBits(bits, 1));
    r.nDisplayExt = static_cast<WORD>(ReadBits(bits, 1));
    if (r.nDisplayExt) {
        r.nDispHorizSize = ReadBits(bits, 14) + 1;
        r.nDispVertSize = ReadBits(bits, 14) + 1;
        r.nAspectRatioFlag = static_cast<WORD>(ReadBits(bits, 1));
        if (r.nAspectRatioFlag) {
            r.nAspectRatio = ReadBits(bits, 4);
            // Code 15 means the ratio follows as two explicit bytes, each stored plus one (1 to
            // 256).
            if (r.nAspectRatio == 15) {
                r.nAspectHorizSize = ReadBits(bits, 8) + 1;
                r.nAspectVertSize = ReadBits(bits, 8) + 1;
            }
        }
        r.nFrameRateFlag = static_cast<WORD>(ReadBits(bits, 1));
        if (r.nFrameRateFlag) {
            r.nFrameRateInd = static_cast<WORD>(ReadBits(bits, 1));
            if (r.nFrameRateInd) {
                r.nFrameRateExp = ReadBits(bits, 16);
            } else {
                r.nFrameRateEnr = ReadBits(bits, 8);
                r.nFrameRateEdr = ReadBits(bits, 4);
            }
        }
        r.nColorFormatFlag = static_cast<WORD>(ReadBits(bits, 1));
        if (r.nColorFormatFlag) {
            r.nColorPrim = ReadBits(bits, 8);
            r.nTransferChar = ReadBits(bits, 8);
            r.nMatrixCoef = ReadBits(bits, 8);
        } else {
            // Defaults for a display extension without colour fields; with no extension at all the
            // three stay 0.
            r.nColorPrim = 0;
            r.nTransferChar = 1;
            r.nMatrixCoef = 6;
        }
    }
    r.nHrdParamFlag = static_cast<WORD>(ReadBits(bits, 1));
    if (r.nHrdParamFlag) {
        // Five bits, so the loop below runs at most 31 times.
        r.nHrdNumLeakyBuckets = ReadBits(bits, 5);
        r.nBitRateExponent = ReadBits(bits, 4) + 6;
        r.nBufferSizeExponent = ReadBits(bits, 4) + 4;
        for (DWORD n = 0; n < r.nHrdNumLeakyBuckets; ++n) {
            r.ptHRD[n][0] = ReadBits(bits, 16);
            r.ptHRD[n][1] = ReadBits(bits, 16);
        }
    }
    cachedVdoType_ = kVdoTypeVC1;
    return S_OK;
}

HRESULT VC1FileObj::Read() {
    if (!parsed_) {
        // Only success sets the flag, so a failure is returned now and the file is read again at
        // the next call.
        result_ = ReadSequenceHeader();
        if (SUCCEEDED(result_)) parsed_ = true;
    }
    return result_;
}

HRESULT VC1FileObj::GetContainerKind(DWORD* kind) {
    if (!kind) return E_POINTER;
    const HRESULT hr = Read();
    if (SUCCEEDED(hr)) *kind = kKindElementary;
    return hr;
}

HRESULT VC1FileObj::GetVdoType(DWORD* type, UINT) {
    if (!type) return E_POINTER;
    const HRESULT hr = Read();
    if (SUCCEEDED(hr)) *type = cachedVdoType_;
    return hr;
}

HRESULT VC1FileObj::GetVdoInfo(VTL_VdoInfo* info, UINT) {
    if (!info) return E_POINTER;
    const HRESULT hr = Read();
    if (SUCCEEDED(hr)) *info = vdoInfo_;
    return hr;
}

HRESULT VC1FileObj::GetVC1Info(VC1InfoRecord* info) {
    if (!info) return E_POINTER;
    const HRESULT hr = Read();
    if (SUCCEEDED(hr)) *info = record_;
    return hr;
}
