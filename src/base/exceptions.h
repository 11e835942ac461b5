// The exception family of the image library and the MPEG parsers. Thrown
// and caught by value; never crosses a module or C library boundary.
#pragma once

#include <cstddef>

#include <vtlqro/vtlbase.h>

class EMyError {
public:
    EMyError() = default;
    EMyError(const EMyError& other);
    EMyError& operator=(const EMyError& other);
    virtual ~EMyError();

    // Formats into a 1024-byte buffer: at most 1023 characters, terminated.
    void SetMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Null when no message was set.
    const char* Message() const { return message_; }
    // Shows the message (standard error on this platform); nothing for an
    // empty one. Returns what the message box returns, 0 when nothing shown.
    virtual int Show(void* owner, const char* caption) const;

private:
    char* message_ = nullptr;
    // Bytes in message_: a copy holds just its text, so SetMessage must not
    // format into it as if it were the full buffer.
    std::size_t capacity_ = 0;
};

class EMyFileFormatError : public EMyError {
public:
    EMyFileFormatError();
    EMyFileFormatError(const EMyFileFormatError& other) = default;
    ~EMyFileFormatError() override;
};
class EMyFileEnd : public EMyError {
public:
    EMyFileEnd();
    EMyFileEnd(const EMyFileEnd& other) = default;
    ~EMyFileEnd() override;
};
class EMyDDrawError : public EMyError {
public:
    EMyDDrawError();
    EMyDDrawError(const EMyDDrawError& other) = default;
    ~EMyDDrawError() override;
};
class EMyNULLPointerError : public EMyError {
public:
    EMyNULLPointerError();
    EMyNULLPointerError(const EMyNULLPointerError& other) = default;
    ~EMyNULLPointerError() override;
};
class EMyInternalError : public EMyError {
public:
    EMyInternalError();
    EMyInternalError(const EMyInternalError& other) = default;
    ~EMyInternalError() override;
};
