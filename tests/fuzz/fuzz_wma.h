// The WMA decoder's own target and its seed writer share the stream kinds
// of the decoder's tests: an input is the kind's index, the size of the
// pieces the input hands out, then the kind's packets one after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "asf/wma/support/wma_streams.h"

namespace wmafuzz {

struct Kind {
    wmatest::Format format;
    std::size_t packetBytes;
    std::vector<testsupport::Bytes> packets;  // the tests' stream
};

// The code tables the target decodes with (the decoder's own are empty).
const wmatest::TestTables& Tables();
const std::vector<Kind>& Kinds();

}  // namespace wmafuzz
