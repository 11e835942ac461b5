// The audio result classes of the module, by name, for the audio handler.
#pragma once

#include "engine/audio_handler.h"

const AudioClasses& AudioResultClasses();
