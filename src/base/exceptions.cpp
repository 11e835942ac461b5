/*
 * Carries an error text in an exception object that owns its buffer. SetMessage formats into a
 * 1024-byte buffer, copies get one just long enough, and Show hands the text to a message box. The
 * derived types differ in the text their constructors set. A failed allocation does not throw
 * here: the object keeps its old text or ends up with none.
 */
#include "base/exceptions.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/system.h"

namespace {
constexpr std::size_t kMessageBytes = 1024;
}

EMyError::EMyError(const EMyError& other) {
    if (!other.message_) return;
    std::size_t length = std::strlen(other.message_);
    message_ = new (std::nothrow) char[length + 1]();
    if (!message_) return;
    std::memcpy(message_, other.message_, length + 1);
    capacity_ = length + 1;
}

EMyError& EMyError::operator=(const EMyError& other) {
    if (this == &other) return *this;
    EMyError copy(other);
    delete[] message_;
    message_ = copy.message_;
    capacity_ = copy.capacity_;
    // The temporary gives up its buffer here; otherwise its destructor would free the text this
    // object now holds.
    copy.message_ = nullptr;
    copy.capacity_ = 0;
    return *this;
}

EMyError::~EMyError() {
    delete[] message_;
    message_ = nullptr;
}

void EMyError::SetMessage(const char* format, ...) {
    if (!format) return;
    // A copy of "file end" holds 9 bytes, so it gets a full buffer here. Arguments must not point
    // into the old message, which is freed before formatting.
    if (capacity_ != kMessageBytes) {
        char* buffer = new (std::nothrow) char[kMessageBytes];
        if (!buffer) return;  // out of memory: the exception keeps what it had
        buffer[kMessageBytes - 1] = 0;
        delete[] message_;
        message_ = buffer;
        capacity_ = kMessageBytes;
    }
    va_list args;
    va_start(args, format);
    // Writes at most 1023 characters and always terminates.
    int n = std::vsnprintf(message_, kMessageBytes, format, args);
    va_end(args);
    // A formatting failure leaves an empty text, which Show ignores.
    if (n < 0) message_[0] = 0;
}

int EMyError::Show(void* owner, const char* caption) const {
    if (!message_ || message_[0] == 0) return 0;
    return MessageBoxA(static_cast<HWND>(owner), message_, caption ? caption : "",
                       MB_ICONHAND | MB_SETFOREGROUND);
}

EMyFileFormatError::EMyFileFormatError() { SetMessage("file format error"); }
EMyFileFormatError::~EMyFileFormatError() = default;
EMyFileEnd::EMyFileEnd() { SetMessage("file end"); }
EMyFileEnd::~EMyFileEnd() = default;
EMyDDrawError::EMyDDrawError() { SetMessage("directdraw error"); }
EMyDDrawError::~EMyDDrawError() = default;
EMyNULLPointerError::EMyNULLPointerError() { SetMessage("null pointer error"); }
EMyNULLPointerError::~EMyNULLPointerError() = default;
EMyInternalError::EMyInternalError() { SetMessage("internal error"); }
EMyInternalError::~EMyInternalError() = default;
