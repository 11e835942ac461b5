#include "probe/probe_capture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace {

// An anonymous file in memory: creating a file in the temporary folder can
// cost more than the rest of a small inspection.
std::FILE* MemoryFile() {
    const int fd = ::memfd_create("vtlqro-probe-messages", MFD_CLOEXEC);
    if (fd < 0) return std::tmpfile();
    std::FILE* f = ::fdopen(fd, "w+");
    if (!f) {
        ::close(fd);
        return std::tmpfile();
    }
    return f;
}

}  // namespace

LibraryMessages::LibraryMessages() {
    std::FILE* f = MemoryFile();
    if (!f) return;  // nothing caught: messages stay on the terminal
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ < 0 || ::dup2(::fileno(f), STDERR_FILENO) < 0) {
        if (saved_ >= 0) ::close(saved_);
        saved_ = -1;
        std::fclose(f);
        return;
    }
    file_ = f;
}

LibraryMessages::~LibraryMessages() { Take(); }

std::vector<std::string> LibraryMessages::Take() {
    std::vector<std::string> lines;
    if (!file_) return lines;
    std::FILE* f = static_cast<std::FILE*>(file_);
    file_ = nullptr;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    std::rewind(f);
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    std::fclose(f);
    return lines;
}
