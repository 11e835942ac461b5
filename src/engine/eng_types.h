// The engine's own codes for the kind of source, the command and the
// operation mode. They differ from the public enumerations: the public
// layer maps between the two.
#pragma once

#include <cstdint>

enum EngMediaType : std::int32_t {
    ENG_MEDIA_UNKNOWN = 0,  // not set
    ENG_MEDIA_FILE = 1,
    ENG_MEDIA_DISC = 2,
    ENG_MEDIA_MEMORY = 3,  // the in-memory source; no public value
    ENG_MEDIA_FOLDER = 4,
};

enum EngCmd : std::int32_t {
    ENG_CMD_NONE = 0,
    ENG_CMD_READ = 1,
    ENG_CMD_WRITE = 2,
    ENG_CMD_EXECUTE = 3,
};

enum EngOpMode : std::int32_t {
    ENG_OP_ASYNC = 0,
    ENG_OP_SYNC = 1,
};

// Source location of the in-memory source, compared ignoring case.
inline constexpr const char kInMemoryMarker[] = "?M?";
