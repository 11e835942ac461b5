/*
 * Wraps the JPEG library, loaded at run time, so that callers see plain bool results. A library
 * error ends in ErrorExit, which jumps back to the setjmp of the wrapper that made the call, and
 * that wrapper returns false. Compressed bytes pass through source and destination managers built
 * over a BinaryStream. Each direction has a fixed order: open, start, one call per row, finish,
 * destroy. JpegState holds both library objects, a created flag for each and the one error manager
 * they share.
 */
#include "image/jpeg_glue.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <jerror.h>

#include "base/binary_stream.h"
#include "image/library_loader.h"

namespace {

// The library's entry points, found when the first decoder or encoder is
// opened.
struct JpegLibrary {
    // The pointer types are taken from the library's own declarations, so calls through the table
    // are type-checked like direct ones.
    decltype(&jpeg_std_error) stdError;
    decltype(&jpeg_CreateDecompress) createDecompress;
    decltype(&jpeg_save_markers) saveMarkers;
    decltype(&jpeg_read_header) readHeader;
    decltype(&jpeg_start_decompress) startDecompress;
    decltype(&jpeg_read_scanlines) readScanlines;
    decltype(&jpeg_finish_decompress) finishDecompress;
    decltype(&jpeg_destroy_decompress) destroyDecompress;
    decltype(&jpeg_resync_to_restart) resyncToRestart;
    decltype(&jpeg_CreateCompress) createCompress;
    decltype(&jpeg_set_defaults) setDefaults;
    decltype(&jpeg_set_quality) setQuality;
    decltype(&jpeg_start_compress) startCompress;
    decltype(&jpeg_write_scanlines) writeScanlines;
    decltype(&jpeg_finish_compress) finishCompress;
    decltype(&jpeg_destroy_compress) destroyCompress;
};

// Null when the library or one of its entry points is missing.
const JpegLibrary* Jpeg() {
    // Runs once, on the first call, and C++ makes other threads wait for it. The result is kept
    // either way: a library that was not found is not looked for again.
    static const JpegLibrary* const library = []() -> const JpegLibrary* {
        // Static because its address outlives the lambda. It is handed out only if every lookup
        // succeeded, so callers need not test single entries.
        static JpegLibrary l;
        void* h = OpenLibrary(VTLQRO_JPEG_SONAME);
        const bool ok = h && FindEntry(h, "jpeg_std_error", &l.stdError) &&
                        FindEntry(h, "jpeg_CreateDecompress", &l.createDecompress) &&
                        FindEntry(h, "jpeg_save_markers", &l.saveMarkers) &&
                        FindEntry(h, "jpeg_read_header", &l.readHeader) &&
                        FindEntry(h, "jpeg_start_decompress", &l.startDecompress) &&
                        FindEntry(h, "jpeg_read_scanlines", &l.readScanlines) &&
                        FindEntry(h, "jpeg_finish_decompress", &l.finishDecompress) &&
                        FindEntry(h, "jpeg_destroy_decompress", &l.destroyDecompress) &&
                        FindEntry(h, "jpeg_resync_to_restart", &l.resyncToRestart) &&
                        FindEntry(h, "jpeg_CreateCompress", &l.createCompress) &&
                        FindEntry(h, "jpeg_set_defaults", &l.setDefaults) &&
                        FindEntry(h, "jpeg_set_quality", &l.setQuality) &&
                        FindEntry(h, "jpeg_start_compress", &l.startCompress) &&
                        FindEntry(h, "jpeg_write_scanlines", &l.writeScanlines) &&
                        FindEntry(h, "jpeg_finish_compress", &l.finishCompress) &&
                        FindEntry(h, "jpeg_destroy_compress", &l.destroyCompress);
        return ok ? &l : nullptr;
    }();
    return library;
}

// The library knows only pub and passes it back as cinfo->src. It must stay the first member,
// since the callbacks cast that pointer to the whole struct.
struct StreamSource {
    jpeg_source_mgr pub;
    BinaryStream* stream;
    JOCTET* buffer;
    // True until the first successful fill; tells an empty file from one that ends early.
    boolean startOfFile;
};

// The same arrangement for output: pub first, so that cinfo->dest can be cast back.
struct StreamDestination {
    jpeg_destination_mgr pub;
    BinaryStream* stream;
    JOCTET* buffer;
};

// Stream calls from inside the library never let an exception out: a
// stream that throws counts as one that delivered nothing.
int SafeRead(BinaryStream* s, void* buf, int n) {
    try {
        return s->Read(buf, n);
    } catch (...) {
        return -1;
    }
}

// No caller asks for -1 bytes, so the result differs from the requested count and is raised as a
// write error.
int SafeWrite(BinaryStream* s, const void* buf, int n) {
    try {
        return s->Write(buf, n);
    } catch (...) {
        return -1;
    }
}

void InitSource(j_decompress_ptr cinfo) { reinterpret_cast<StreamSource*>(cinfo->src)->startOfFile = TRUE; }

// Refills the whole buffer and always returns TRUE, so the library never suspends to wait for
// input. Without any data at all this is an error. Later on, a missing rest is replaced by an
// end-of-image marker, which lets the library finish the picture with filler and a warning.
boolean FillInput(j_decompress_ptr cinfo) {
    StreamSource* src = reinterpret_cast<StreamSource*>(cinfo->src);
    int n = SafeRead(src->stream, src->buffer, kJpegInputBufferSize);
    if (n <= 0) {
        // Does not return: the macro ends in ErrorExit.
        if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<size_t>(n);
    src->startOfFile = FALSE;
    return TRUE;
}

// Skips by discarding buffers, without seeking. To skip 1000 bytes with 300 buffered, it drops the
// 300, refills and steps over the remaining 700. Past the end of the file each refill brings the
// two marker bytes, so the loop still comes to an end.
void SkipInput(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        FillInput(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

// Nothing to release: the buffer belongs to the library's pool and the stream to the caller. Bytes
// read ahead are not given back to the stream.
void TermSource(j_decompress_ptr) {}

void InitDestination(j_compress_ptr cinfo) {
    StreamDestination* dst = reinterpret_cast<StreamDestination*>(cinfo->dest);
    // Taken from the image pool, so the library frees it when the compression finishes or is
    // destroyed.
    dst->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo),
                                                                  JPOOL_IMAGE, kJpegOutputBufferSize));
    dst->pub.next_output_byte = dst->buffer;
    dst->pub.free_in_buffer = kJpegOutputBufferSize;
}

// Called when the buffer is full. The whole buffer is written and free_in_buffer is not consulted,
// as the library's interface demands.
boolean EmptyOutput(j_compress_ptr cinfo) {
    StreamDestination* dst = reinterpret_cast<StreamDestination*>(cinfo->dest);
    if (SafeWrite(dst->stream, dst->buffer, kJpegOutputBufferSize) != kJpegOutputBufferSize)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dst->pub.next_output_byte = dst->buffer;
    dst->pub.free_in_buffer = kJpegOutputBufferSize;
    return TRUE;
}

// Called by the library's finish to write the part of the buffer in use. An encoder destroyed
// without finishing never gets here, and its last bytes stay unwritten.
void TermDestination(j_compress_ptr cinfo) {
    StreamDestination* dst = reinterpret_cast<StreamDestination*>(cinfo->dest);
    const int n = kJpegOutputBufferSize - static_cast<int>(dst->pub.free_in_buffer);
    if (n > 0 && SafeWrite(dst->stream, dst->buffer, n) != n) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// The library relies on this function not returning. The jump target must belong to a wrapper
// still on the stack, which is why each wrapper that can fail calls setjmp anew.
void ErrorExit(j_common_ptr cinfo) {
    JpegErrorManager* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->output_message)(cinfo);
    err->lastError = cinfo->err->msg_code;
    std::longjmp(err->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
    JpegErrorManager* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    // Negative levels are warnings about damaged data, others are trace messages. Decoding goes on
    // after a warning, so the count is how callers learn of it.
    if (level < 0) {
        err->lastWarning = cinfo->err->msg_code;
        ++err->warnings;
        if (cinfo->err->msg_code == JWRN_JPEG_EOF) err->sawEofWarning = true;
    }
    err->standardEmit(cinfo, level);
}

// The library's defaults come first, and its emit_message is saved before being replaced. In the
// opposite order EmitMessage would end up calling itself.
void InstallErrorManager(JpegState* s) {
    Jpeg()->stdError(&s->err.pub);
    s->err.standardEmit = s->err.pub.emit_message;
    s->err.pub.error_exit = ErrorExit;
    s->err.pub.emit_message = EmitMessage;
    s->err.lastError = 0;
    s->err.lastWarning = 0;
    s->err.warnings = 0;
    s->err.sawEofWarning = false;
}

// The working-memory limit: "JPEGMEM" when set, else a large fixed one.
// There is no backing store: the library keeps its whole-image arrays in
// memory, and a picture that needs more than the limit fails to decode.
void SetMemoryLimit(j_common_ptr cinfo) {
    // The memory manager exists only after the create call, so this must follow it. A negative
    // result means that the variable is unset or unusable.
    const long env = JpegMemoryFromEnvironment(std::getenv("JPEGMEM"));
    cinfo->mem->max_memory_to_use = env >= 0 ? env : kJpegDefaultMemoryLimit;
}

}  // namespace

// Reads a count of thousands, or of millions with an m: "64" gives 64000 and "64m" gives 64000000.
// Any other suffix is ignored. Empty text, text without digits and negative numbers give -1.
long JpegMemoryFromEnvironment(const char* text) {
    if (!text || !*text) return -1;
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    if (end == text || n < 0) return -1;
    long long bytes = n;
    const long long scale = (*end == 'm' || *end == 'M') ? 1000000LL : 1000LL;
    // Tested by division before multiplying, so the product cannot overflow; a number too long for
    // strtoll arrives as its maximum and is refused here too.
    if (bytes > 0x7FFFFFFFFFFFLL / scale) return -1;
    bytes *= scale;
    // Where long has 32 bits, "3000m" becomes 2147483647 instead of wrapping.
    if (bytes > 0x7FFFFFFFL && sizeof(long) == 4) return 0x7FFFFFFFL;
    return static_cast<long>(bytes);
}

// Zeroing leaves both created flags false and all pointers null, so the state can be destroyed
// before anything is opened. Returns null when memory is short.
JpegState* JpegCreateState() {
    JpegState* s = new (std::nothrow) JpegState;
    if (s) std::memset(static_cast<void*>(s), 0, sizeof(JpegState));
    return s;
}

void JpegDestroyState(JpegState* s) {
    if (!s) return;
    JpegDestroyDecoder(s);
    JpegDestroyEncoder(s);
    delete s;
}

// Creates the decoder, connects the stream and reads up to the first scan. On false the caller
// still has to call JpegDestroyDecoder.
bool JpegOpenDecoder(JpegState* s, BinaryStream* stream) {
    if (!Jpeg()) return false;
    // Creation itself can raise an error, so the handlers must be in place first.
    InstallErrorManager(s);
    s->d.err = &s->err.pub;
    // Set before anything can jump, so that a failure halfway through creation still gets cleaned
    // up.
    s->dCreated = true;
    if (setjmp(s->err.jump)) return false;
    Jpeg()->createDecompress(&s->d, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    SetMemoryLimit(reinterpret_cast<j_common_ptr>(&s->d));
    // The permanent pool keeps the source and its buffer alive until the decoder is destroyed.
    StreamSource* src = static_cast<StreamSource*>((*s->d.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&s->d), JPOOL_PERMANENT, sizeof(StreamSource)));
    src->buffer = static_cast<JOCTET*>((*s->d.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&s->d),
                                                                JPOOL_PERMANENT, kJpegInputBufferSize));
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInput;
    src->pub.skip_input_data = SkipInput;
    src->pub.resync_to_restart = Jpeg()->resyncToRestart;
    src->pub.term_source = TermSource;
    // An empty buffer makes the library call FillInput for its first byte.
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->stream = stream;
    src->startOfFile = TRUE;
    s->d.src = &src->pub;
    // The JFIF fields the library does not keep (the thumbnail size) are
    // read from the first bytes of each APP0 segment.
    Jpeg()->saveMarkers(&s->d, JPEG_APP0, 16);
    Jpeg()->readHeader(&s->d, TRUE);
    return true;
}

// The coefficient memory the library will need, known once the header is read. It is 0 if the
// first scan holds all components of a sequential file. Otherwise blocks are rounded up to the
// sampling factors: 100x100 in 4:2:0 has 13x13 luma blocks, kept as 14x14 = 196, plus two times
// 7x7 = 49, so 294 blocks of 128 bytes, 37632.
long long JpegWholeImageBytes(const JpegState* s) {
    const jpeg_decompress_struct& d = s->d;
    if (!d.progressive_mode && d.comps_in_scan == d.num_components) return 0;
    long long bytes = 0;
    for (int i = 0; i < d.num_components && d.comp_info; ++i) {
        const jpeg_component_info& c = d.comp_info[i];
        const long long h = c.h_samp_factor > 0 ? c.h_samp_factor : 1;
        const long long v = c.v_samp_factor > 0 ? c.v_samp_factor : 1;
        const long long bw = (static_cast<long long>(c.width_in_blocks) + h - 1) / h * h;
        const long long bh = (static_cast<long long>(c.height_in_blocks) + v - 1) / v * v;
        bytes += bw * bh * static_cast<long long>(sizeof(JBLOCK));
    }
    return bytes;
}

// For progressive and multi-scan files the library reads all scans here, so this call can take
// most of the decoding time.
bool JpegStartDecoder(JpegState* s) {
    if (setjmp(s->err.jump)) return false;
    Jpeg()->startDecompress(&s->d);
    return true;
}

// An error jumps only as far as this function, so the callers' C++ objects are destroyed normally.
// A count other than 1 is a failure as well.
bool JpegReadRow(JpegState* s, JSAMPROW row) {
    if (setjmp(s->err.jump)) return false;
    JSAMPROW rows[1] = {row};
    return Jpeg()->readScanlines(&s->d, rows, 1) == 1;
}

bool JpegFinishDecoder(JpegState* s) {
    if (setjmp(s->err.jump)) return false;
    Jpeg()->finishDecompress(&s->d);
    return true;
}

void JpegDestroyDecoder(JpegState* s) {
    if (!s->dCreated) return;
    // Cleared first, which makes a second call do nothing.
    s->dCreated = false;
    Jpeg()->destroyDecompress(&s->d);
}

// Mirrors the decoder's opening. The output buffer stays null until the library calls
// InitDestination at the start of compression.
bool JpegOpenEncoder(JpegState* s, BinaryStream* stream) {
    if (!Jpeg()) return false;
    InstallErrorManager(s);
    s->c.err = &s->err.pub;
    s->cCreated = true;
    if (setjmp(s->err.jump)) return false;
    Jpeg()->createCompress(&s->c, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
    SetMemoryLimit(reinterpret_cast<j_common_ptr>(&s->c));
    StreamDestination* dst = static_cast<StreamDestination*>((*s->c.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&s->c), JPOOL_PERMANENT, sizeof(StreamDestination)));
    dst->pub.init_destination = InitDestination;
    dst->pub.empty_output_buffer = EmptyOutput;
    dst->pub.term_destination = TermDestination;
    dst->stream = stream;
    dst->buffer = nullptr;
    s->c.dest = &dst->pub;
    return true;
}

// The order matters: setDefaults resets quality and DCT method, so both are set after it. It also
// reads in_color_space, which the caller must have filled in. The TRUE for setQuality keeps
// quantiser values within the baseline limit of 255.
bool JpegStartEncoder(JpegState* s, int quality) {
    if (setjmp(s->err.jump)) return false;
    Jpeg()->setDefaults(&s->c);
    Jpeg()->setQuality(&s->c, quality, TRUE);
    s->c.dct_method = JDCT_IFAST;
    Jpeg()->startCompress(&s->c, TRUE);
    return true;
}

bool JpegWriteRow(JpegState* s, JSAMPROW row) {
    if (setjmp(s->err.jump)) return false;
    JSAMPROW rows[1] = {row};
    return Jpeg()->writeScanlines(&s->c, rows, 1) == 1;
}

// The library reports an error if fewer rows were written than image_height. The last buffered
// bytes reach the stream during this call.
bool JpegFinishEncoder(JpegState* s) {
    if (setjmp(s->err.jump)) return false;
    Jpeg()->finishCompress(&s->c);
    return true;
}

void JpegDestroyEncoder(JpegState* s) {
    if (!s->cCreated) return;
    s->cCreated = false;
    Jpeg()->destroyCompress(&s->c);
}
