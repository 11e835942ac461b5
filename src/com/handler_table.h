// The module's handlers and result classes, as the public agent hands them
// to the engine agent.
#pragma once

#include "engine/handler_creators.h"

const HandlerCreators& ModuleHandlerCreators();
