/*
 * Moves rows of luma and chroma samples between planar, interleaved and pixel layouts, and doubles
 * chroma rows horizontally. The duplicators share one signature so that a table can pick among
 * them. The SSE2 form passes rows it cannot take to the MMX form, which passes its remainder to
 * the portable form, so the bytes written are the same whichever one is called.
 */
#include "image/jpeg_kernels.h"

#include <emmintrin.h>

#include "base/aligned_memory.h"

void JpegGreyToPixels(const std::uint8_t* luma, std::uint8_t* out, int width, int fourBytes) {
    const int step = fourBytes ? 4 : 3;
    for (int i = 0; i < width; ++i, out += step) out[0] = out[1] = out[2] = luma[i];
}

void JpegCopyPlanes(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* outY,
                    std::uint8_t* outCb, std::uint8_t* outCr, int width) {
    // A negative width would turn into a huge size_t in the casts below.
    if (width <= 0) return;
    FastMemcpy(outY, y, static_cast<std::size_t>(width));
    FastMemcpy(outCb, cb, static_cast<std::size_t>(width));
    FastMemcpy(outCr, cr, static_cast<std::size_t>(width));
}

void JpegSplitYCbCr(const std::uint8_t* ycc, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, int width) {
    for (int i = 0; i < width; ++i) {
        y[i] = ycc[3 * i];
        cb[i] = ycc[3 * i + 1];
        cr[i] = ycc[3 * i + 2];
    }
}

void DuplicateChromaRow(const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* outU, std::uint8_t* outV,
                        int width) {
    // Rounds up so that an odd last column gets its chroma: width 5 reads 3 samples and writes 6.
    const int n = (width + 1) / 2;
    for (int i = 0; i < n; ++i) {
        outU[2 * i] = outU[2 * i + 1] = u[i];
        outV[2 * i] = outV[2 * i + 1] = v[i];
    }
}

void DuplicateChromaRowMMX(const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* outU,
                           std::uint8_t* outV, int width) {
    // Steps of 8 input samples over width / 16 steps, then the portable
    // form; the lanes are written out (no MMX unit on this platform).
    const int steps = width / 16;
    for (int i = 0; i < steps * 8; ++i) {
        outU[2 * i] = outU[2 * i + 1] = u[i];
        outV[2 * i] = outV[2 * i + 1] = v[i];
    }
    // For width 40, two steps turn 16 samples into 32 outputs, and the portable form does the last
    // 8 outputs.
    const int done = steps * 8;
    if (2 * done < width)
        DuplicateChromaRow(u + done, v + done, outU + 2 * done, outV + 2 * done, width - 2 * done);
}

void DuplicateChromaRowSSE2(const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* outU,
                            std::uint8_t* outV, int width) {
    const auto aligned = [](const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0; };
    // The aligned loads and stores fault on an address that is not a multiple of 16, and the loop
    // has no tail, since each round writes 32 bytes per plane.
    if (width % 32 != 0 || !aligned(u) || !aligned(v) || !aligned(outU) || !aligned(outV)) {
        DuplicateChromaRowMMX(u, v, outU, outV, width);
        return;
    }
    for (int i = 0; i < width / 2; i += 16) {
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(u + i));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(v + i));
        // Interleaving a register with itself doubles each byte: the low half gives a0 a0 a1 a1 up
        // to a7, the high half a8 to a15.
        _mm_store_si128(reinterpret_cast<__m128i*>(outU + 2 * i), _mm_unpacklo_epi8(a, a));
        _mm_store_si128(reinterpret_cast<__m128i*>(outU + 2 * i + 16), _mm_unpackhi_epi8(a, a));
        _mm_store_si128(reinterpret_cast<__m128i*>(outV + 2 * i), _mm_unpacklo_epi8(b, b));
        _mm_store_si128(reinterpret_cast<__m128i*>(outV + 2 * i + 16), _mm_unpackhi_epi8(b, b));
    }
}

// Index 0 is the portable form, 1 the SSE2 form and 2 the MMX form.
const DuplicateChromaFn DuplicateChromaByLevel[3] = {DuplicateChromaRow, DuplicateChromaRowSSE2,
                                                     DuplicateChromaRowMMX};
