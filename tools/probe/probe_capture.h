// Messages that libraries inside the module write to standard error
// themselves (libjpeg's "Premature end of JPEG file", libpng's warnings):
// caught while the tool calls into the module and handed back as lines,
// so that the tool prints them under its own prefix.
#pragma once

#include <string>
#include <vector>

class LibraryMessages {
public:
    // Standard error goes to a private file in memory until Take.
    LibraryMessages();
    ~LibraryMessages();
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

    // Puts standard error back and returns what was written meanwhile, one
    // entry per non-empty line. Once only; later calls give nothing.
    std::vector<std::string> Take();

private:
    int saved_ = -1;
    void* file_ = nullptr;  // the FILE* of the temporary file
};
