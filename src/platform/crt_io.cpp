// The descriptors are Linux descriptors, opened close-on-exec. Text mode is
// not reproduced: _O_TEXT opens like _O_BINARY (no newline translation).
#include "platform/crt_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/codepage.h"
#include "platform/files.h"

namespace {

// Takes a path already in host form. The steps are ordered: open, refuse a folder, then move the
// descriptor above 2; each failure after the open closes the descriptor and leaves errno set.
int OpenTranslated(const std::string& path, int flags, int pmode) {
    int oflags = O_CLOEXEC | O_NOCTTY;
    // The low two bits hold the access mode; the unused value 3 opens read-only.
    switch (flags & 3) {
        case _O_WRONLY:
            oflags |= O_WRONLY;
            break;
        case _O_RDWR:
            oflags |= O_RDWR;
            break;
        default:
            oflags |= O_RDONLY;
            break;
    }
    if (flags & _O_APPEND) oflags |= O_APPEND;
    if (flags & _O_CREAT) oflags |= O_CREAT;
    if (flags & _O_TRUNC) oflags |= O_TRUNC;
    if (flags & _O_EXCL) oflags |= O_EXCL;
    // Windows permission bits only decide whether a new file is read-only.
    const mode_t mode = (pmode & _S_IWRITE) ? 0666 : 0444;
    int fd;
    do {
        fd = ::open(path.c_str(), oflags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // Linux opens a folder for reading without complaint, so the refusal has to be made here.
    // Asking the descriptor and not the path means the answer concerns the very object that was
    // opened.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EACCES;  // as the Windows runtime answers for a folder
        return -1;
    }
    // Callers take 0 as failure and 1, 2 belong to the standard streams:
    // a descriptor in that range is moved above it.
    if (fd < 3) {
        // Duplicates onto the lowest free number from 3 up. Close-on-exec belongs to the
        // descriptor, not the open file, so a plain F_DUPFD would lose it.
        const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        // The close below may overwrite errno, so the value from fcntl is kept.
        const int saved = errno;
        ::close(fd);
        if (high < 0) {
            errno = saved;
            return -1;
        }
        fd = high;
    }
    return fd;
}

}  // namespace

int _open(const char* path, int flags, int pmode) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    std::string p;
    if (!platform::TranslatePath(path, &p) || p.empty()) {
        errno = ENOENT;
        return -1;
    }
    return OpenTranslated(p, flags, pmode);
}

int _wopen(const OLECHAR* path, int flags, int pmode) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    // A name with a lone surrogate has no UTF-8 form; replacing it would
    // open a different file, so the open fails.
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, nullptr, 0, nullptr, nullptr);
    // The count includes the terminator, so a successful conversion gives at least 1, even for an
    // empty name.
    if (n <= 0) {
        errno = ENOENT;
        return -1;
    }
    // Sized for the terminator too, because the second call writes it. For the name "a", n is 2
    // and the resize below brings the string back to 1.
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, utf8.data(), n, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(n - 1));
    return _open(utf8.c_str(), flags, pmode);
}

// The limit on count keeps the result within int. A short read is returned as it is, and 0 means
// end of file.
int _read(int fd, void* buf, unsigned int count) {
    if (count > static_cast<unsigned int>(INT_MAX) || (!buf && count)) {
        errno = EINVAL;
        return -1;
    }
    ssize_t n;
    do {
        n = ::read(fd, buf, count);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

// Repeats short writes until the full count is out, so a result below count means that an error
// stopped it.
int _write(int fd, const void* buf, unsigned int count) {
    if (count > static_cast<unsigned int>(INT_MAX) || (!buf && count)) {
        errno = EINVAL;
        return -1;
    }
    const auto* p = static_cast<const unsigned char*>(buf);
    unsigned int total = 0;
    while (total < count) {
        const ssize_t n = ::write(fd, p + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes already written are reported in preference to the error: if 4 of 10 go out and
            // the disk then fills, the result is 4. Only a failure before the first byte gives -1.
            return total ? static_cast<int>(total) : -1;
        }
        total += static_cast<unsigned int>(n);
    }
    return static_cast<int>(total);
}

// An interrupted close is not retried: Linux has already freed the number by then, and a second
// close could hit a file another thread has just opened.
int _close(int fd) { return ::close(fd); }

std::int64_t _lseeki64(int fd, std::int64_t offset, int origin) {
    int whence;
    switch (origin) {
        case 0:
            whence = SEEK_SET;
            break;
        case 1:
            whence = SEEK_CUR;
            break;
        case 2:
            whence = SEEK_END;
            break;
        default:
            errno = EINVAL;
            return -1;
    }
    return ::lseek(fd, static_cast<off_t>(offset), whence);
}

std::int64_t _telli64(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

// Takes the size from the file's metadata, so the current position does not move.
std::int64_t _filelengthi64(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    return st.st_size;
}

namespace platform {

std::FILE* OpenStdioFile(const char* path, const char* mode) {
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    // access is -1 until a letter is seen, then that letter, or -2 once the mode is known to be
    // bad.
    int access = -1, extra = 0;
    bool update = false;
    for (const char* m = mode; *m; ++m) {
        switch (*m) {
            case 'r':
            case 'w':
            case 'a':
                // For "rw" the second letter turns 'r' into -2. The next test accepts only -1, so
                // a bad mode cannot become good again.
                if (access >= 0) access = -2;  // two access letters
                if (access == -1) access = *m;
                break;
            case '+':
                update = true;
                break;
            case 'x':
                extra |= _O_EXCL;
                break;
            case 'b':
            case 't':
                break;
            default:
                access = -2;
                break;
        }
    }
    int flags;
    switch (access) {
        case 'r':
            flags = update ? _O_RDWR : _O_RDONLY;
            break;
        case 'w':
            flags = (update ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_TRUNC;
            break;
        case 'a':
            flags = (update ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_APPEND;
            break;
        // Catches both a rejected mode and one without an access letter, such as "" or "b".
        default:
            errno = EINVAL;
            return nullptr;
    }
    // Exclusive opening only makes sense for a file being created, so "rx" is refused.
    if ((extra & _O_EXCL) && !(flags & _O_CREAT)) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = _open(path, flags | extra | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    // Rebuilt without b, t and x, which have done their work by now. Creation and truncation
    // happened in _open, and fdopen repeats neither.
    const char* stdioMode = access == 'r'   ? (update ? "r+" : "r")
                            : access == 'w' ? (update ? "w+" : "w")
                                            : (update ? "a+" : "a");
    std::FILE* f = ::fdopen(fd, stdioMode);
    // On success the stream owns the descriptor and fclose closes it; on failure it is still owned
    // here.
    if (!f) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return f;
}

}  // namespace platform
