// The picture of a result as a PNG file: the media segment is asked for an
// RGB32 picture of the requested size (top row first) and the rows are
// written through libpng.
#pragma once

#include <string>

#include <vtlqro/vtlqro.h>

struct ThumbRequest {
    int width = 0;
    int height = 0;
    // For video: the time of the frame, in seconds.
    bool hasTime = false;
    double seconds = 0;
};

// False with a one-line reason when the result has no picture (the cause in
// the user's terms where the result reports one, then the call that
// refused) or the file cannot be written. A time the result does not take
// is noted in *warning, and *timeTaken tells whether it was taken. Before
// its picture request it calls only the result's information getters, never
// GetSegType or GetSegData, so the picture is decoded once; after a WMV
// result refused the picture of a time, it asks once more without one, for
// the words of the refusal.
bool WriteThumbnail(IUnknown* result, const ThumbRequest& request, const std::string& path,
                    std::string* error, std::string* warning, bool* timeTaken = nullptr);

// True for a name ending in ".png", in any letter case.
bool IsPngName(const std::string& path);

// Parses "WxH" with both sides 1 to 16384.
bool ParseSize(const std::string& text, int* width, int* height);
