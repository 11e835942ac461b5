// The image result classes of the module, by name, for the image handler.
#pragma once

#include "engine/image_handler.h"

const ImageClasses& ImageResultClasses();
