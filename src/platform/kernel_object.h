// HANDLE values are pointers to kernel objects of the platform layer. Each
// kind (regular file, find-file search, device of a drive letter, event)
// derives from KernelObject; CloseHandle deletes it. The disc layer adds its
// own device objects through the device opener hook in files.h.
#pragma once

#include <vtlqro/vtlbase.h>

namespace platform {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Kind tag so calls can refuse a handle of the wrong kind.
    virtual int Kind() const = 0;

    // File-like operations; the defaults refuse with ERROR_INVALID_FUNCTION.
    virtual BOOL Read(void* buf, DWORD count, DWORD* done);
    virtual BOOL Write(const void* buf, DWORD count, DWORD* done);
    // origin 0 begin, 1 current, 2 end; returns false and sets the last error on failure.
    virtual bool Seek(std::int64_t offset, int origin, std::int64_t* newPos);
    virtual bool Size(std::int64_t* size);
    virtual BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
};

enum KernelKind { kKindFile = 1, kKindFind = 2, kKindDevice = 3, kKindEvent = 4, kKindOther = 5 };

}  // namespace platform
