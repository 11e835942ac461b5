/*
 * Keeps the last error code separately for each thread and turns errno values into Win32 codes. A
 * failing call translates errno and stores the result with SetLastError, and the caller reads it
 * back on the same thread. Reading does not clear the code, so it stays until the next store.
 */
#include "platform/errors.h"

#include <cerrno>

namespace {
thread_local DWORD g_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return g_lastError; }

void SetLastError(DWORD code) { g_lastError = code; }

// Several errno values share one code, so the mapping cannot be reversed: EACCES and EROFS both
// become ERROR_ACCESS_DENIED.
DWORD Win32ErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ELOOP:
            return ERROR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EBUSY:
        case ETXTBSY:
            return ERROR_SHARING_VIOLATION;
        case EINVAL:
        case EOVERFLOW:
        case EFBIG:
            return ERROR_INVALID_PARAMETER;
        case ESPIPE:
        case ENOTTY:
            return ERROR_INVALID_FUNCTION;
        case ENOSYS:
        case EOPNOTSUPP:
            return ERROR_NOT_SUPPORTED;
        case ENOMEDIUM:
        case ENXIO:
        case ENODEV:
            return ERROR_NOT_READY;
        case EIO:
            return ERROR_IO_DEVICE;
        // An errno without a case still reports failure; only 0 gives ERROR_SUCCESS.
        default:
            return ERROR_GEN_FAILURE;
    }
}
