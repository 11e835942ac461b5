/*
 * Supplies the refusal for object kinds that do not override a file-like operation. Read, Write
 * and IoControl first set a given byte count to 0, while Seek and Size leave their out parameter
 * untouched.
 */
#include "platform/kernel_object.h"

#include "platform/errors.h"

namespace platform {

BOOL KernelObject::Read(void*, DWORD, DWORD* done) {
    if (done) *done = 0;
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

BOOL KernelObject::Write(const void*, DWORD, DWORD* done) {
    if (done) *done = 0;
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

bool KernelObject::Seek(std::int64_t, int, std::int64_t*) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return false;
}

bool KernelObject::Size(std::int64_t*) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return false;
}

BOOL KernelObject::IoControl(DWORD, void*, DWORD, void*, DWORD, DWORD* returned) {
    if (returned) *returned = 0;
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

}  // namespace platform
