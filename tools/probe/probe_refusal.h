// Why a result gives no picture, and whether it takes a time, in a user's
// words: read from what the result's information getters answer (the
// library itself answers only a code). Each cause is a limit the README
// lists under "What the system does not do".
#pragma once

#include <string>

#include <vtlqro/vtlqro.h>

// Added after every cause and every limit the tool names.
inline constexpr char kReadmeLimits[] = " (see the README's limits)";

// What the picture requests showed before a refusal.
struct PictureTry {
    bool timeAsked = false;  // a time was given
    bool timeSet = false;    // and SetSegTS took it
    double seconds = 0;
    // The timed request failed, and SetSegTS(0, 0) then gave a picture.
    bool firstGives = false;
};

// "AVI video FMP4: pictures come only from DIVX, DX50 and XVID (see the
// README's limits)", "H.264 video: not decoded (...)", "the first key
// frame gives no picture (...)", "an audio file has no picture"; empty
// when the result reports nothing that explains a refusal (a damaged file,
// say).
std::string PictureRefusal(IUnknown* result, const PictureTry& tried);

// True for a WMV1, WMV2 or WMV3 result, whose refusal of a timed picture
// says whether the first key frame gives one: the caller asks again with
// SetSegTS(0, 0).
bool AsksTheFirstKeyFrame(IUnknown* result);

// Empty when a time set with SetSegTS moves the picture; else why it does
// not ("MPEG transport streams take no time"). Only the results whose
// SetSegTS succeeds need asking.
std::string TimeIgnored(IUnknown* result);

// What a result that took a time gives for it, by the result's kind: "picture
// of the first key frame at or after 3.014 s" (WMV), "... of the key frame
// nearest 3.014 s in the index" (AVI), "... of the first I picture after the
// byte position of 3.014 s" (MPEG program streams); "time 3.014 s asked and
// taken" for any other.
std::string TimeTaken(IUnknown* result, double seconds);
