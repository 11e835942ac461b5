// Which public wrapper stands for an engine result: the result is asked for
// these 22 engine ids in order, and the first it answers selects the class.
#pragma once

#include <cstddef>

#include <vtlqro/vtlbase.h>

class VTLMediaObj;

struct WrapperRow {
    const IID* engineId;
    const char* className;
    // A new wrapper with a reference count of 0 (E_OUTOFMEMORY when it
    // cannot be had).
    HRESULT (*create)(VTLMediaObj** out);
};

inline constexpr std::size_t kWrapperRowCount = 22;
extern const WrapperRow kWrapperRows[kWrapperRowCount];
