// What the image file needs from the EXIF reader: load a holder from a
// JPEG stream, answer field texts by index, tell whether an audio
// annotation follows. The default reader is linked in from the EXIF code;
// tests hand an image file a reader of their own.
#pragma once

class BinaryStream;
class ExifInfo;

struct ExifReader {
    // A holder for the file, or null when it has no EXIF block. The stream
    // is read from its current position.
    ExifInfo* (*load)(const char* path, BinaryStream* stream);
    void (*destroy)(ExifInfo* info);
    // 1 and the text (or bytes) in a 2048-byte buffer, or 0.
    int (*getField)(ExifInfo* info, int index, char* text);
    int (*hasAudio)(ExifInfo* info);
};

const ExifReader* DefaultExifReader();
