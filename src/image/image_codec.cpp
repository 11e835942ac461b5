/*
 * Maps a path's extension to a format number and gives the codecs their shared stream handling.
 * AttachStream records who owns the stream, and the destructor deletes it only when the codec
 * does.
 */
#include "image/image_codec.h"

#include <new>

#include "platform/mbstring.h"

int GetImageFormatId(const char* path) {
    if (!path) return kFormatUnknown;
    const char* ext = GetFileExtension(path);
    if (!ext || !*ext) return kFormatUnknown;
    struct Entry {
        const char* ext;
        int id;
    };
    static const Entry kTable[] = {
        {".jpg", kFormatJPEG}, {".jp", kFormatJPEG},  {".jpeg", kFormatJPEG}, {".gif", kFormatGIF},
        {".png", kFormatPNG},  {".tif", kFormatTIFF}, {".tiff", kFormatTIFF}, {".wmf", kFormatWMF},
        {".pgm", kFormatPGM},  {".bmp", kFormatBMP},  {".ui", kFormatBMP},    {".tga", kFormatTGA},
        {".pcx", kFormatPCX},
    };
    for (const Entry& e : kTable)
        if (EqualsNoCaseAscii(ext, e.ext)) return e.id;
    return kFormatUnknown;
}

ImageCodec::~ImageCodec() {
    if (ownsStream_) delete stream;
}

bool ImageCodec::AttachStream(const OLECHAR* path, int mode, BinaryStream* given) {
    if (given) {
        stream = given;
        // Clearing the flag keeps the destructor from deleting the caller's stream.
        ownsStream_ = 0;
        return true;
    }
    ownsStream_ = 1;
    if (!path) return false;
    auto* file = new (std::nothrow) CrtFileStream(path, mode);
    if (!file) return false;
    // Stored before the handle is tested, so that the destructor also frees a stream whose file
    // did not open.
    stream = file;
    return file->GetHandle() > 0;
}
