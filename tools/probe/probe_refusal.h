// Why a result gives no picture, and whether it takes a time, in a user's
// words: read from what the result's information getters answer (the
// library itself answers only a code). Each cause is a limit the README
// lists under "What the system does not do".
#pragma once

#include <string>

#include <vtlqro/vtlqro.h>

// Added after every cause and every limit the tool names.
inline constexpr char kReadmeLimits[] = " (see the README's limits)";

// "AVI video FMP4: pictures come only from DIVX, DX50 and XVID (see the
// README's limits)", "H.264 video: not decoded (...)", "WMV key frame not
// decoded (...)", "an audio file has
// no picture"; empty when the result reports nothing that explains a
// refusal (a damaged file, say). timeAsked: a time was given.
std::string PictureRefusal(IUnknown* result, bool timeAsked);

// Empty when a time set with SetSegTS moves the picture; else why it does
// not ("MPEG transport streams take no time"). Only the results whose
// SetSegTS succeeds need asking.
std::string TimeIgnored(IUnknown* result);
