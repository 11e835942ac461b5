// The video result classes of the module, by name, for the video handler.
#pragma once

#include "engine/video_handler.h"

const VideoClasses& VideoResultClasses();
