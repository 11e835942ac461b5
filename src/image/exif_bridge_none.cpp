// Until the EXIF reader is built in, no file has an EXIF holder and JPEG
// records carry their JFIF block.
#include "image/exif_bridge.h"

namespace {

ExifInfo* LoadNone(const char*, BinaryStream*) { return nullptr; }
void DestroyNone(ExifInfo*) {}
int GetFieldNone(ExifInfo*, int, char* text) {
    if (text) text[0] = 0;
    return 0;
}
int HasAudioNone(ExifInfo*) { return 0; }

const ExifReader kNoExif = {LoadNone, DestroyNone, GetFieldNone, HasAudioNone};

}  // namespace

const ExifReader* DefaultExifReader() { return &kNoExif; }
