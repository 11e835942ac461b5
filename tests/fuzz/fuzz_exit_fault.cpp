// A target for the replay's own test: an input can arm a fault that comes
// only at exit, after the replay's globals are destroyed, so that the
// test sees what the report made then names.
//   "abort at exit": a destructor that runs after every other global's aborts;
//   "leak": a block is dropped, which LeakSanitizer reports at exit.
#include <cstdlib>
#include <cstring>

#include "fuzz_request.h"

namespace {

bool gArmed = false;

// Constructed before the replay's globals (the lowest priority a program
// may use), so destroyed after them.
struct AbortAtExit {
    ~AbortAtExit() {
        if (gArmed) std::abort();
    }
};
__attribute__((init_priority(101))) AbortAtExit gAbortAtExit;

void* volatile gSink = nullptr;

bool Is(const std::uint8_t* data, std::size_t size, const char* word) {
    return size >= std::strlen(word) && std::memcmp(data, word, std::strlen(word)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (Is(data, size, "abort at exit")) gArmed = true;
    if (Is(data, size, "leak")) {
        gSink = std::malloc(64);
        gSink = nullptr;
    }
    return 0;
}

std::size_t FuzzExtensionCount() { return 1; }
std::size_t FuzzExtensionIndex(const std::string&) { return 0; }
std::size_t FuzzTimeCount() { return 0; }
std::size_t FuzzHandledCount() { return 0; }
