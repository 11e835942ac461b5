// Where the engine agent and the file handler get the handlers they run.
//
// Each entry creates one handler with one reference (or fails); an empty
// entry is a handler that cannot be created, which the caller treats as a
// refusal. The engine has no table of its own: whoever makes the agent hands
// it one (the module's is wired in com/handler_table.cpp, tests bring their
// own to put doubles in any place). Creators receive the table in use so
// that a handler they make can hand it on.
#pragma once

#include <functional>

#include "engine/eng_interfaces.h"

struct HandlerCreators;
using HandlerCreator = std::function<HRESULT(const HandlerCreators& creators, IEngMediaAgent** handler)>;

struct HandlerCreators {
    // The engine agent's handlers, by kind of source.
    HandlerCreator file;
    HandlerCreator disc;
    HandlerCreator memory;
    HandlerCreator folder;
    // The file handler's kind handlers.
    HandlerCreator audio;
    HandlerCreator video;
    HandlerCreator image;
    HandlerCreator playlist;
};

// The table of a handler made without one: every entry empty.
const HandlerCreators& NoHandlerCreators();

// Runs one creator: S_OK with a handler holding one reference, or a failure
// (E_FAIL for an empty entry) with *handler null.
HRESULT CreateHandler(const HandlerCreator& creator, const HandlerCreators& creators,
                      IEngMediaAgent** handler);
